// Reports reach the test through the page console, which the test build writes to stdout.
function report(name, value) {
  console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
}
