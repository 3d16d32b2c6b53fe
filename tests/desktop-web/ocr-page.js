// A counter page that reads the files SCENARIO.ocr names through Ocr, and
// reports what the page encoded, what the host answered and the table text.
(async () => {
  const jobs = (window.SCENARIO || {}).ocr || [];
  const encoded = [];
  const toBlob = HTMLCanvasElement.prototype.toBlob;
  HTMLCanvasElement.prototype.toBlob = function (done, type, quality) {
    encoded.push({ type, quality, width: this.width, height: this.height });
    return toBlob.call(this, done, type, quality);
  };
  const fileOf = async (job) => {
    if (job.zeros != null) return new File([new Uint8Array(job.zeros)], 'big.pdf', { type: 'application/pdf' });
    return new File([await (await fetch(job.file)).blob()], job.file);
  };
  for (const job of jobs) {
    encoded.length = 0;
    const out = {};
    try {
      const reading = await Ocr.read(await fileOf(job), job.kind);
      out.ok = true;
      out.pages = reading.pages.map((p) => ({ width: p.width, height: p.height, angle: p.angle, words: p.words.length }));
      out.words = [].concat(...reading.pages.map((p) => p.words.map((w) => w.t)));
      out.text = Ocr.textOf(reading);
    } catch (error) {
      out.ok = false;
      out.error = error instanceof Error ? error.message : String(error);
    }
    out.encoded = encoded.slice();
    report(job.name, out);
  }
})();
