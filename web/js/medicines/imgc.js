// Pictures made small enough to keep in this computer's small stores: resized
// to fit, never enlarged, and a photograph re-encoded one quality step at a
// time only until it is under the ceiling. A PNG stays a PNG, so a transparent
// logo never turns black on a printed bill.
const Img = (() => {
  const STEPS = Object.freeze([0.85, 0.7, 0.55, 0.45, 0.35]);
  const whole = (n) => Math.round(Number(n) || 0);

  function fit(width, height, most) {
    const w = whole(width), h = whole(height), m = Math.max(1, whole(most));
    if (!w || !h) return { width: w, height: h };
    const longer = Math.max(w, h);
    if (longer <= m) return { width: w, height: h };
    const k = m / longer;
    return { width: Math.max(1, Math.round(w * k)), height: Math.max(1, Math.round(h * k)) };
  }

  function frame(width, height, ratio, mode, most) {
    const W = Math.max(1, whole(width)), H = Math.max(1, whole(height));
    const r = Array.isArray(ratio) && ratio[0] > 0 && ratio[1] > 0 ? ratio[0] / ratio[1] : W / H;
    if (mode === 'crop') {
      const sw = W / H > r ? Math.max(1, Math.round(H * r)) : W;
      const sh = W / H > r ? H : Math.max(1, Math.round(W / r));
      const canvas = fit(sw, sh, most);
      return { canvas, src: { x: Math.round((W - sw) / 2), y: Math.round((H - sh) / 2), w: sw, h: sh },
        dst: { x: 0, y: 0, w: canvas.width, h: canvas.height } };
    }
    const cw = W / H >= r ? W : Math.max(1, Math.round(H * r));
    const ch = W / H >= r ? Math.max(1, Math.round(W / r)) : H;
    const canvas = fit(cw, ch, most);
    const k = Math.min(canvas.width / W, canvas.height / H);
    const w = Math.max(1, Math.round(W * k)), h = Math.max(1, Math.round(H * k));
    return { canvas, src: { x: 0, y: 0, w: W, h: H },
      dst: { x: Math.round((canvas.width - w) / 2), y: Math.round((canvas.height - h) / 2), w, h } };
  }

  function bytesOf(url) {
    const s = String(url == null ? '' : url);
    const comma = s.indexOf(',');
    if (comma < 0) return 0;
    const b64 = s.slice(comma + 1);
    return Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);
  }

  const readAsUrl = (file) => new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(new Error('Could not read that file'));
    try { r.readAsDataURL(file); } catch { reject(new Error('Could not read that file')); }
  });
  const decode = (url) => new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('That does not look like a picture'));
    img.src = url;
  });

  async function compress(file, options = {}) {
    const maxDim = Number(options.maxDim) > 0 ? Number(options.maxDim) : 1024;
    const maxBytes = Number(options.maxBytes) > 0 ? Number(options.maxBytes) : 153600;
    const url = await readAsUrl(file);
    const img = await decode(url);
    const W = img.naturalWidth, H = img.naturalHeight;
    const plan = options.ratio ? frame(W, H, options.ratio, options.fit, maxDim)
      : (() => { const c = fit(W, H, maxDim); return { canvas: c, src: { x: 0, y: 0, w: W, h: H }, dst: { x: 0, y: 0, w: c.width, h: c.height } }; })();
    const canvas = document.createElement('canvas');
    canvas.width = plan.canvas.width;
    canvas.height = plan.canvas.height;
    const cx = canvas.getContext('2d');
    const png = !!options.png || /png/i.test(String(file && file.type));
    if (!png) { cx.fillStyle = '#fff'; cx.fillRect(0, 0, canvas.width, canvas.height); }
    cx.drawImage(img, plan.src.x, plan.src.y, plan.src.w, plan.src.h, plan.dst.x, plan.dst.y, plan.dst.w, plan.dst.h);
    let dataUrl;
    if (png) dataUrl = canvas.toDataURL('image/png');
    else {
      for (const q of STEPS) {
        dataUrl = canvas.toDataURL('image/jpeg', q);
        if (bytesOf(dataUrl) <= maxBytes) break;
      }
    }
    const bytes = bytesOf(dataUrl);
    return { dataUrl, mimeType: png ? 'image/png' : 'image/jpeg', bytes, from: Number(file && file.size) || 0, to: bytes,
      width: canvas.width, height: canvas.height };
  }

  return { compress, fit, frame, bytesOf, STEPS };
})();
