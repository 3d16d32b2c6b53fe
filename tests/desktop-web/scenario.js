// Each test writes its own scenario.js into a folder served before this one.
window.SCENARIO = {};
