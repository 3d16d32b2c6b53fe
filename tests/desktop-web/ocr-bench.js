// Times ocr_read in the program for each file SCENARIO.bench names, `runs` times each.
(async () => {
  for (const job of (window.SCENARIO || {}).bench || []) {
    const bytes = new Uint8Array(await (await fetch(job.file)).arrayBuffer());
    const times = [];
    let pages = 0;
    for (let i = 0; i < job.runs; i++) {
      const began = performance.now();
      try {
        const reading = await Native.invoke('ocr_read', bytes, { headers: { 'x-kind': job.kind } });
        pages = reading.pages.length;
      } catch (error) {
        report(job.name, { error: String(error) });
        return;
      }
      times.push(performance.now() - began);
    }
    report(job.name, { times, pages });
  }
})();
