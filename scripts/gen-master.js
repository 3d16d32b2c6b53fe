#!/usr/bin/env node
// A made-up medicine list of the national list's shape and size (330,207 rows,
// ten TAB-separated fields), for the benchmark only: brand families with
// strengths and forms, companies, salts with strengths, pack words, picture
// addresses on about one row in five. The same seed gives the same bytes.
// It is never shipped: it goes into a build folder.
//   node scripts/gen-master.js [out.tsv.gz]     (default build/bench-data/master.tsv.gz)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ROWS = 330207;

const { prng } = require('./prng');

const HEADS = ['Ac', 'Al', 'Am', 'Ar', 'Az', 'Bec', 'Bi', 'Bro', 'Ca', 'Cal', 'Cef', 'Ci', 'Clo', 'Co', 'Cro', 'Da',
  'De', 'Di', 'Do', 'Du', 'Ec', 'El', 'Em', 'En', 'Es', 'Fe', 'Fl', 'Ga', 'Gl', 'Ha', 'Hy', 'Ib', 'Il', 'Ja', 'Ka',
  'Ke', 'Ki', 'La', 'Le', 'Li', 'Lo', 'Ma', 'Me', 'Mi', 'Mo', 'Na', 'Ne', 'Ni', 'No', 'Of', 'Ol', 'Om', 'Pa', 'Pan',
  'Pe', 'Pi', 'Po', 'Pr', 'Qu', 'Ra', 'Re', 'Ri', 'Ro', 'Sa', 'Se', 'Si', 'So', 'Sta', 'Su', 'Ta', 'Te', 'Ti', 'To',
  'Tr', 'Ul', 'Va', 'Ve', 'Vi', 'Vo', 'Xa', 'Xe', 'Za', 'Ze', 'Zi', 'Zo'];
const MIDS = ['ba', 'ce', 'di', 'fo', 'gu', 'la', 'li', 'lo', 'ma', 'mi', 'mo', 'na', 'ni', 'no', 'pa', 'pi', 'ra',
  're', 'ri', 'ro', 'sa', 'se', 'si', 'ta', 'te', 'ti', 'to', 'va', 'vi', 'xa', 'zo', 'cla', 'tra', 'pra', 'dro', 'fla'];
const TAILS = ['', 'n', 'l', 'r', 'x', 'm', 'd', 't', 's', 'ne', 'nd', 'zole', 'cin', 'pril', 'mox', 'vit', 'cal',
  'flam', 'dol', 'gin', 'rex', 'max', 'pan', 'tin', 'zyme'];
const MODIFIERS = ['Plus', 'Forte', 'DS', 'XR', 'SR', 'MR', 'LS', 'CV', 'D', 'M', 'Kid', 'OD', 'Duo', 'Max', 'P', 'AM'];

// Molecules and the strengths they are sold in.
const MOLECULES = [
  ['Paracetamol', ['125mg', '250mg', '500mg', '650mg', '1000mg']], ['Amoxycillin', ['125mg', '250mg', '500mg']],
  ['Clavulanic Acid', ['31.25mg', '62.5mg', '125mg']], ['Azithromycin', ['100mg', '250mg', '500mg']],
  ['Metformin', ['500mg', '850mg', '1000mg']], ['Glimepiride', ['1mg', '2mg', '4mg']],
  ['Atorvastatin', ['10mg', '20mg', '40mg']], ['Rosuvastatin', ['5mg', '10mg', '20mg']],
  ['Amlodipine', ['2.5mg', '5mg', '10mg']], ['Telmisartan', ['20mg', '40mg', '80mg']],
  ['Losartan', ['25mg', '50mg']], ['Pantoprazole', ['20mg', '40mg']], ['Omeprazole', ['10mg', '20mg']],
  ['Rabeprazole', ['10mg', '20mg']], ['Domperidone', ['10mg', '30mg']], ['Ondansetron', ['2mg', '4mg', '8mg']],
  ['Cetirizine', ['5mg', '10mg']], ['Levocetirizine', ['5mg']], ['Montelukast', ['4mg', '5mg', '10mg']],
  ['Fexofenadine', ['120mg', '180mg']], ['Ambroxol', ['15mg/5ml', '30mg/5ml']], ['Levosalbutamol', ['1mg/5ml']],
  ['Guaifenesin', ['50mg/5ml', '100mg/5ml']], ['Dextromethorphan', ['10mg/5ml']], ['Cefixime', ['100mg', '200mg']],
  ['Cefuroxime', ['250mg', '500mg']], ['Ceftriaxone', ['250mg', '500mg', '1g']], ['Ofloxacin', ['200mg', '400mg']],
  ['Ciprofloxacin', ['250mg', '500mg']], ['Levofloxacin', ['250mg', '500mg', '750mg']],
  ['Ornidazole', ['500mg']], ['Metronidazole', ['200mg', '400mg']], ['Diclofenac', ['50mg', '75mg', '100mg']],
  ['Aceclofenac', ['100mg', '200mg']], ['Ibuprofen', ['200mg', '400mg']], ['Serratiopeptidase', ['10mg', '15mg']],
  ['Thiocolchicoside', ['4mg', '8mg']], ['Vitamin D3', ['1000IU', '60000IU']], ['Methylcobalamin', ['500mcg', '1500mcg']],
  ['Folic Acid', ['1.5mg', '5mg']], ['Calcium Carbonate', ['500mg', '1250mg']], ['Ferrous Ascorbate', ['100mg']],
  ['Clonazepam', ['0.25mg', '0.5mg', '2mg']], ['Escitalopram', ['5mg', '10mg', '20mg']], ['Sertraline', ['50mg', '100mg']],
  ['Alprazolam', ['0.25mg', '0.5mg']], ['Gabapentin', ['100mg', '300mg']], ['Pregabalin', ['75mg', '150mg']],
  ['Levothyroxine', ['25mcg', '50mcg', '100mcg']], ['Prednisolone', ['5mg', '10mg', '20mg']],
  ['Betamethasone', ['0.05% w/w', '0.1% w/w']], ['Clotrimazole', ['1% w/w']], ['Mupirocin', ['2% w/w']],
  ['Ketoconazole', ['2% w/w']], ['Fluconazole', ['50mg', '150mg']], ['Terbinafine', ['250mg', '1% w/w']],
  ['Insulin Glargine', ['100IU/ml']], ['Heparin', ['5000IU']], ['Enoxaparin', ['40mg', '60mg']],
  ['Salbutamol', ['100mcg', '2mg']], ['Budesonide', ['200mcg', '0.5mg']], ['Formoterol', ['6mcg', '12mcg']],
  ['Tamsulosin', ['0.4mg']], ['Sildenafil', ['25mg', '50mg', '100mg']], ['Drotaverine', ['40mg', '80mg']],
  ['Mefenamic Acid', ['250mg', '500mg']], ['Tranexamic Acid', ['250mg', '500mg']], ['Ursodeoxycholic Acid', ['150mg', '300mg']],
  ['Lactulose', ['10gm/15ml']], ['Bisacodyl', ['5mg']], ['Racecadotril', ['10mg', '100mg']],
  ['Nitrofurantoin', ['50mg', '100mg']], ['Doxycycline', ['100mg']], ['Linezolid', ['600mg']],
  ['Moxifloxacin', ['0.5% w/v', '400mg']], ['Tobramycin', ['0.3% w/v']], ['Carboxymethylcellulose', ['0.5% w/v']],
  ['Olopatadine', ['0.1% w/v']], ['Xylometazoline', ['0.05% w/v', '0.1% w/v']], ['Chlorhexidine', ['0.2% w/v']],
];
const FORMS = [
  // form word, unit, pack words, whole units per pack (empty when a measure)
  ['Tablet', 'Strip', (n) => `strip of ${n} tablets`, [10, 15, 10, 6, 30]],
  ['Capsule', 'Strip', (n) => `strip of ${n} capsules`, [10, 15, 6]],
  ['Syrup', 'Bottle', () => 'bottle of 100 ml Syrup', null],
  ['Oral Suspension', 'Bottle', () => 'bottle of 60 ml Oral Suspension', null],
  ['Injection', 'Vial', () => 'vial of 2 ml Injection', null],
  ['Infusion', 'Bottle', () => 'bottle of 100 ml Infusion', null],
  ['Cream', 'Tube', () => 'tube of 20 gm Cream', null],
  ['Ointment', 'Tube', () => 'tube of 15 gm Ointment', null],
  ['Gel', 'Tube', () => 'tube of 30 gm Gel', null],
  ['Eye Drop', 'Bottle', () => 'bottle of 10 ml Eye Drop', null],
  ['Ear Drop', 'Bottle', () => 'bottle of 10 ml Ear Drop', null],
  ['Nasal Spray', 'Bottle', () => 'bottle of 10 ml Nasal Spray', null],
  ['Drop', 'Bottle', () => 'bottle of 15 ml Drop', null],
  ['Lotion', 'Bottle', () => 'bottle of 50 ml Lotion', null],
  ['Dry Syrup', 'Bottle', () => 'bottle of 30 ml Dry Syrup', null],
  ['Expectorant', 'Bottle', () => 'bottle of 100 ml Expectorant', null],
  ['Inhaler', 'Packet', () => 'packet of 200 MDI Inhaler', null],
  ['Rotacap', 'Bottle', (n) => `bottle of ${n} rotacaps`, [30]],
  ['Respules', 'Packet', (n) => `packet of ${n} respules`, [5]],
  ['Powder', 'Packet', () => 'packet of 100 gm Powder', null],
  ['Sachet', 'Sachet', () => 'sachet of 1 gm Granules', null],
  ['Soft Gelatin Capsule', 'Strip', (n) => `strip of ${n} soft gelatin capsules`, [10]],
  ['Suppository', 'Box', (n) => `box of ${n} suppositories`, [5]],
  ['Shampoo', 'Bottle', () => 'bottle of 100 ml Shampoo', null],
  ['Soap', 'Packet', () => 'packet of 75 gm Soap', null],
  ['Mouth Wash', 'Bottle', () => 'bottle of 150 ml Mouth Wash', null],
  ['Lozenges', 'Strip', (n) => `strip of ${n} lozenges`, [8]],
  ['Kit', 'Kit', (n) => `kit of ${n} tablets`, [4]],
];
const WEIGHTS = [40, 14, 8, 4, 7, 1, 4, 2, 3, 3, 1, 1, 1, 1, 1, 1, 1, 0.3, 0.3, 1, 1, 1, 0.3, 0.5, 0.5, 0.5, 0.3, 0.3];
const COMPANY_WORDS = ['Sun', 'Cipla', 'Lupin', 'Zydus', 'Alkem', 'Mankind', 'Torrent', 'Glen', 'Micro', 'Intas', 'Aristo',
  'Ipca', 'Macleods', 'Abbott', 'Emcure', 'Ajanta', 'Indoco', 'Wockhardt', 'Unichem', 'Blue Cross', 'FDC', 'Eris', 'Hetero',
  'Biocon', 'Natco', 'Medley', 'Alembic', 'Ranbaxy', 'Leeford', 'Akumentis', 'Corona', 'Sanatra', 'Meyer', 'Zuventus',
  'Centaur', 'Overseas', 'Shreya', 'Nirvana', 'Healing', 'Vivek', 'Sakar', 'Precise', 'Auspicious', 'Koye', 'Ordain'];
const COMPANY_ENDS = ['Pharmaceuticals Ltd', 'Healthcare Pvt Ltd', 'Laboratories Ltd', 'Lifesciences Pvt Ltd',
  'Remedies Pvt Ltd', 'Biotech Ltd', 'Pharma Pvt Ltd', 'Formulations', 'Drugs Ltd', 'Labs'];
const ACCENTED = ['Crème', 'Derma Rosé', 'Naïve', 'Café', 'Señor', 'Über'];

function generate(rows = ROWS, seed = 20260801) {
  const r = prng(seed);
  const pick = (list) => list[Math.floor(r() * list.length)];
  const weighted = (() => {
    const sum = WEIGHTS.reduce((a, b) => a + b, 0);
    return () => {
      let x = r() * sum;
      for (let i = 0; i < FORMS.length; i++) { x -= WEIGHTS[i]; if (x < 0) return FORMS[i]; }
      return FORMS[0];
    };
  })();
  const companies = [];
  for (let i = 0; i < 2400; i++) {
    companies.push(`${pick(COMPANY_WORDS)}${r() < 0.5 ? ' ' + pick(HEADS) + pick(MIDS) : ''} ${pick(COMPANY_ENDS)}`);
  }
  const seen = new Set();
  const stems = new Set();
  const lines = [];
  let accented = 0;
  while (lines.length < rows) {
    // One brand family: a stem, one company, one composition, several packs.
    let stem;
    do {
      stem = pick(HEADS) + (r() < 0.8 ? pick(MIDS) : '') + (r() < 0.35 ? pick(MIDS) : '') + pick(TAILS);
    } while (stem.length < 4 || stems.has(stem.toLowerCase()));
    stems.add(stem.toLowerCase());
    if (accented < 49 && r() < 0.0015) { stem = `${pick(ACCENTED)} ${stem}`; accented++; }
    const company = pick(companies);
    const parts = 1 + (r() < 0.35 ? 1 : 0) + (r() < 0.1 ? 1 : 0);
    const mols = [];
    while (mols.length < parts) { const m = pick(MOLECULES); if (!mols.includes(m)) mols.push(m); }
    const variants = 1 + Math.floor(r() * r() * 8);
    for (let v = 0; v < variants && lines.length < rows; v++) {
      const [form, unit, packWords, counts] = weighted();
      const strengths = mols.map(([, list]) => pick(list));
      const salt = mols.map(([m], i) => `${m} (${strengths[i]})`).join(' + ');
      const lead = strengths[0].match(/^[0-9.]+/);
      const bits = [stem];
      if (r() < 0.25) bits.push(pick(MODIFIERS));
      if (lead && r() < 0.6) bits.push(lead[0]);
      bits.push(form);
      let name = bits.join(' ');
      if (seen.has(name.toLowerCase())) name = `${stem} ${pick(MODIFIERS)} ${strengths.join(' ')} ${form}`;
      if (seen.has(name.toLowerCase())) continue;
      seen.add(name.toLowerCase());
      const per = counts ? pick(counts) : 0;
      const mrp = r() < 0.000012 ? 0 : Math.round((5 + r() * r() * 900) * 100) / 100;
      const img = r() < 0.195 ? `https://images.example.com/packs/${lines.length.toString(36)}.jpg` : '';
      lines.push([
        name,
        mrp.toFixed(2).replace(/0$/, ''),
        company,
        r() < 0.0307 ? '' : unit,
        r() < 0.0073 ? '' : form,
        per ? String(per) : '',
        salt,
        packWords(per),
        img,
        r() < 0.988 ? '1' : '',
      ].join('\t'));
    }
  }
  return lines;
}

// The benchmark's typing: 200 queries as a counter types them, drawn from the
// list itself (brands, brand and strength either way round, molecules, a slip).
function queries(lines, count = 200, seed = 7) {
  const r = prng(seed);
  const out = [];
  while (out.length < count) {
    const f = lines[Math.floor(r() * lines.length)].split('\t');
    const words = f[0].toLowerCase().split(' ');
    const brand = words[0].length >= 3 ? words[0] : words.slice(0, 2).join(' ');
    const number = words.find((w) => /^[0-9.]+$/.test(w));
    const molecule = f[6].split(' (')[0].toLowerCase();
    const kind = out.length % 8;
    let q;
    if (kind === 0 || kind === 1) q = brand;
    else if (kind === 2 && number) q = `${brand} ${number}`;
    else if (kind === 3 && number) q = `${number} ${brand}`;
    else if (kind === 4) q = molecule;
    else if (kind === 5) q = `${molecule.split(' ')[0]} ${(f[6].match(/\(([0-9.]+)/) || [, ''])[1]}`.trim();
    else if (kind === 6 && brand.length >= 6) q = brand.slice(0, 3) + brand[4] + brand[3] + brand.slice(5);
    else q = `${brand} ${(f[4] || 'tab').toLowerCase().split(' ')[0]}`;
    out.push(q);
  }
  return out;
}

if (require.main === module) {
  const out = process.argv[2] || path.resolve(__dirname, '..', 'build', 'bench-data', 'master.tsv.gz');
  const t0 = Date.now();
  const body = Buffer.from(generate().join('\n') + '\n', 'utf8');
  const gz = zlib.gzipSync(body, { level: 9 });
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, gz);
  console.log(`gen-master: ${ROWS} rows, ${body.length} bytes unpacked, ${gz.length} packed → ${out} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
}

module.exports = { generate, queries, ROWS };
