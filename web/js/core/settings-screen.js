// The settings screen: every field and section in the words the shop reads,
// drawn and kept as typed.
(() => {
  const _in = Settings._in;
  const {
    BLOCK_NAMES, LABELS, SLIP_LINES, ZONES, account, clearStyles, deepFreeze, get, header,
    isObject, onPrimary, reset, set, text,
  } = _in;


  // ---- The settings screen: every field, in the words the shop reads.
  const o = (...pairs) => pairs.map(([value, caption, note]) => (note ? { value, caption, note } : { value, caption }));
  const f = (type, label, more = {}) => Object.assign({ type, label }, more);
  const isDot = (r) => r.invTemplate === 'dotmatrix';
  const dotWhen = { when: isDot, whenKey: 'invTemplate' };
  const FORMULA = { mrpx: 'MRP without GST, less %', mrp: 'MRP less %', cost: 'Cost plus %', empty: 'No formula — typed by hand', ptr: 'PTR less %' };
  const formula = (...ids) => ids.map((id) => ({ value: id === 'empty' ? '' : id, caption: FORMULA[id] }));
  const CARDS = o(
    ['classic', 'Classic', 'Ruled and plain — what most shops print'],
    ['modern', 'Modern', 'A coloured band across the top, no outer frame'],
    ['bold', 'Bold', 'Big shop name, heavy rules, easy to read across a counter'],
    ['compact', 'Compact', 'Tight rows, for a bill with thirty lines on it'],
    ['elegant', 'Elegant', 'Serif, centred heading, hairline rules'],
    ['hospital', 'Hospital', 'Boxed and ruled, with the patient block — what a hospital pharmacy prints'],
    ['colour', 'Colour', 'A designed bill: coloured header panel and table band'],
    ['billbook', 'Bill book', 'The carbon book off the counter — boxed head, ruled lines, room to sign'],
    ['sheet', 'Spreadsheet', 'Every cell ruled, like a printed worksheet'],
    ['ledger', 'Hairline', 'Wide margins and hairline rules, the way a ledger page is set'],
    ['taxledger', 'Ledger', 'One ruled box, the way an accounts package prints a tax invoice: goods before tax, the discount and the tax under them, the HSN table'],
    ['roll', 'Roll', 'The thermal slip, on any paper — centred, monospaced, dashed rules'],
    ['memo', 'Cash memo', 'The pre-printed book: coloured rules, CASH MEMO corner, signatory line'],
    ['mark', 'Watermark', 'A tinted page, the way a printed bill book comes'],
    ['stmt', 'Statement', 'Serif and ruled down only — what a hospital or an insurer is given'],
    ['distributor', 'Distributor', "The wholesaler's GST invoice: three boxed heads, every cell ruled, rate-wise tax and a totals box"],
    ['trade', 'Trade sheet', "The distributor's sheet, YOURS to change: the same boxed heads and ruled grid, but every column, the logo, the salt and the discount follow the settings below"],
    ['branded', 'Branded', 'Your logo, tagline and slogan across the top with phone, email, website and address on icons, a square to scan and the Google Play badge; a YOU SAVED sticker at the foot'],
    ['stockist', 'Stockist', "A stockist's GST invoice: the two parties side by side; Sn, Qty, Pack, Product, Batch, Exp, HSN, MRP, Rate, Dis, SGST, CGST, Amount and the net rate; a GST class table and the totals box. Choosing it switches on the HSN, batch, MRP, rate and discount columns — each can be switched off again"],
    ['dotmatrix', 'Dot matrix', 'Text for a dot matrix printer on continuous paper (TVS, Epson LX): fast and black, 80, 96 or 136 letters a line, each bill at the top of a page. Every column follows the settings'],
  );
  const SLIP_LABELS = ['Logo at the top of the slip', 'Address under the shop name', 'Phone number', 'GSTIN',
    'Drug licence number', 'The heading — TAX INVOICE, CASH MEMO', 'Date line', 'Patient or firm block on the slip',
    'Payment mode — CASH, UPI, UDHAAR', 'Items · Qty line above the totals'];

  const FIELDS = deepFreeze({
    shopLogo: f('logo', 'Logo', { hint: 'Used on the bill, in the sidebar and on the dashboard' }),
    shopName: f('text', 'Trading name', { hint: 'As it should read at the head of the bill. Blank uses the name on the account' }),
    address: f('area', 'Registered address'),
    phone: f('text', 'Contact number'),
    email: f('text', 'Email on the bill', { hint: "Printed under the address on every bill. Blank uses the account's" }),
    website: f('text', 'Website'),
    tagline: f('text', 'Tagline'),
    slogan: f('text', 'Slogan'),
    unitOf: f('text', 'Company line'),
    gstin: f('text', 'GSTIN', { hint: '15 characters, as issued' }),
    stateCode: f('text', 'State code', { hint: 'The first two digits of your GSTIN. Decides CGST+SGST or IGST on every bill' }),
    drugLicense: f('text', 'Drug licence no. (D.L. No.)', { hint: 'Both numbers if the premises holds two — printed on every bill, as the Rules require' }),
    bizType: f('select', 'What this counter does', { options: o(['retail', 'Retail pharmacy — bills a patient'],
      ['wholesale', 'Wholesale / distribution — bills a firm'], ['both', 'Both — choose on each bill']) }),
    wholesaleRule: f('select', 'Trade rate for a firm', { hint: 'Used when neither the batch nor the medicine carries its own trade rate',
      options: o(['mrp', 'Same as retail — bill at MRP'], ['discount', 'A percentage off MRP'], ['margin', 'A percentage over cost']) }),
    wholesaleOff: f('number', 'Off MRP', { min: 0, max: 90, hint: 'Per cent. 20 means a firm pays 80% of MRP' }),
    wholesaleUp: f('number', 'Over cost', { min: 0, max: 200, hint: 'Per cent. 10 means a firm pays cost plus a tenth' }),
    tradeExGst: f('check', 'PTR, PTS and DISP are before GST'),
    ptrOn: f('select', 'PTR worked out as', { hint: 'Fills the PTR box on each purchase line and batch. 120 MRP, 5% GST, less 20% = 91.43',
      options: [{ value: 'auto', caption: 'As the trade rate rule above' }, ...formula('mrpx', 'mrp', 'cost', 'empty')] }),
    ptsOn: f('select', 'PTS worked out as', { options: formula('ptr', 'mrpx', 'mrp', 'cost', 'empty') }),
    dispOn: f('select', 'DISP worked out as', { options: formula('empty', 'mrp', 'mrpx', 'ptr', 'cost') }),
    ptrPct: f('number', 'PTR %', { min: 0, max: 99 }),
    ptsPct: f('number', 'PTS %', { min: 0, max: 99 }),
    dispPct: f('number', 'DISP %', { min: 0, max: 99 }),
    wholesaleWarnCost: f('check', 'Warn when a trade rate is below cost'),
    creditDays: f('number', 'Credit days', { min: 0, max: 180 }),
    printBuyerDl: f('check', "Buyer's drug licence on the bill"),
    printTransport: f('check', 'Transport and e-way bill lines'),
    printDeclaration: f('check', 'Storage declaration'),
    declaration: f('area', 'Declaration wording', { when: 'printDeclaration', hint: 'Blank prints the usual one' }),
    printBank: f('check', 'Print bank details on the bill'),
    bankName: f('text', 'Bank and branch', { when: 'printBank' }),
    bankAccount: f('text', 'Account number', { when: 'printBank' }),
    bankIfsc: f('text', 'IFSC', { when: 'printBank' }),
    upiId: f('text', 'UPI ID', { hint: 'Like shopname@okaxis or 98xxxxxx10@ybl — without one, no scan-to-pay square is drawn' }),
    printUpiQr: f('check', 'Print a scan-to-pay QR on the bill', { when: 'upiId' }),
    headQr: f('select', 'Square in the letterhead', { options: o(['', 'None'], ['website', 'Website'], ['play', 'Play Store app'],
      ['upi', 'UPI — scan to pay (no amount)'], ['custom', 'A link of my own']) }),
    headQrLink: f('text', 'Link for the square', { when: 'headQr' }),
    headQrCaption: f('text', 'Words under the square', { when: 'headQr' }),
    playUrl: f('text', 'Play Store link'),
    printSaved: f('check', '"You saved" sticker'),
    roundOff: f('check', 'Round off total'),
    roundMode: f('select', 'Round', { when: 'roundOff', options: o(['nearest', 'Nearest'], ['up', 'Up'], ['down', 'Down']) }),
    roundTo: f('select', 'To', { when: 'roundOff', numeric: true, options: o([1, '1'], [5, '5'], [10, '10']) }),
    cashDefault: f('check', 'Cash sale by default', { hint: 'A new bill starts as CASH' }),
    billDiscount: f('check', 'Discount on the whole bill'),
    loyaltyOn: f('check', 'Give loyalty points'),
    loyaltyPer: f('number', 'One point for every ₹', { min: 1, max: 100000, hint: '100 means a ₹1,250 bill earns 12 points' }),
    loyaltyValue: f('number', 'One point is worth ₹', { min: 0.01, max: 1000, step: 0.01 }),
    loyaltyMin: f('number', 'Fewest points that can be used at once', { min: 0, max: 100000, hint: 'Zero means any number' }),
    showCost: f('check', 'Show purchase price while billing', { hint: 'In the search list, for you — never on the bill' }),
    confirmClear: f('check', 'Ask before clearing a bill'),
    gstScheme: f('select', 'GST registration', { options: o(['', 'Not chosen — a GSTIN on file counts as Regular'],
      ['regular', 'Regular — GST claimed back, Tax Invoice'], ['composition', 'Composition — Bill of Supply, no GST on bills'],
      ['unregistered', 'Not registered — no GST on bills']) }),
    compositionRate: f('number', 'Composition rate, % of turnover', { min: 0, max: 10, step: 0.01,
      when: (r) => r.gstScheme === 'composition', whenKey: 'gstScheme' }),
    purchaseRateIncl: f('check', 'Purchase rates are typed with GST'),
    gstEnabled: f('check', 'Enable GST', { hint: 'Off hides tax everywhere, including the printed bill' }),
    priceIncludesTax: f('check', 'Prices include GST', { hint: 'MRP normally does' }),
    interState: f('check', 'Inter-state sale (IGST)', { hint: 'One tax line instead of CGST + SGST' }),
    invTemplate: f('cards', 'Template', { options: CARDS }),
    dmCols: f('select', 'Dot matrix: letters a line', { ...dotWhen, options: o(['auto', 'Auto — 80, 96 or 136, as the columns need'],
      ['80', '80 — normal letters (10 an inch)'], ['96', '96 — smaller letters (12 an inch)'],
      ['136', '136 — small letters, room for every column (17 an inch)']) }),
    dmPage: f('select', 'Dot matrix: paper', { ...dotWhen, options: o(['12', '12-inch continuous (10 × 12)'],
      ['11', '11-inch continuous (9.5 × 11)'], ['a4', 'A4 sheet'], ['6', 'Half page — 6 inch (half of 12)'],
      ['5.5', 'Half page — 5.5 inch (half of 11)'], ['cont', 'No pages — one long bill, then torn off']) }),
    dmQuality: f('select', 'Dot matrix: print quality', { ...dotWhen, options: o(['draft', 'Draft — fastest'], ['nlq', 'Letter quality — darker, slower']) }),
    dmBold: f('check', 'Dot matrix: big bold shop name and bold total', dotWhen),
    dmTop: f('select', 'Dot matrix: blank lines at the top of each page', { ...dotWhen, options: o(['0', 'None'], ['1', '1'], ['2', '2'], ['3', '3'], ['4', '4']) }),
    dmRight: f('select', 'Dot matrix: room at the right edge', { ...dotWhen, options: o(['0', 'None — the full 8-inch line'],
      ['2', '2 letters (0.2 inch)'], ['4', '4 letters (0.4 inch)'], ['6', '6 letters (0.6 inch)'], ['8', '8 letters (0.8 inch)'],
      ['10', '10 letters (1 inch)'], ['14', '14 letters (1.4 inch)']) }),
    invFestival: f('select', 'Festival', { hint: 'A border and a greeting — the template underneath does not change',
      options: o(['', "None — the shop's own colours"], ['diwali', 'Diwali'], ['holi', 'Holi'], ['eid', 'Eid'], ['christmas', 'Christmas'],
        ['newyear', 'New year'], ['independence', 'Independence Day']) }),
    invGreeting: f('text', 'Greeting', { when: 'invFestival' }),
    invAccent: f('color', 'Accent colour'),
    invText: f('color', 'Text colour'),
    invTitle: f('text', 'Heading', { hint: 'e.g. TAX INVOICE, CASH MEMO — or leave blank' }),
    invLabels: f('labels', 'Wording, size and colour'),
    invHeader: f('header', 'Letterhead'),
    invStyles: f('styles', 'Restyled pieces'),
    invLogo: f('logo', 'Logo', { hint: 'Only if the bill needs a different one — otherwise it uses the shop logo from Business details' }),
    invSignature: f('sign', 'Signature', { hint: 'Printed above the signature line. Draw it here, or upload a scan' }),
    purNumbering: f('purchaseNumbering', 'Purchase number', { hint: "The shop's own serial on every purchase, beside the distributor's bill number. Only the owner can change it." }),
    invNumbering: f('numbering', 'Bill number', { hint: 'The series this shop bills under. Only the owner can change it.' }),
    invFullPage: f('check', 'Run the bill to the foot of the page'),
    invLandscape: f('check', 'Landscape'),
    invScale: f('range', 'Text size', { min: 80, max: 130, step: 5, suffix: '%' }),
    invCopies: f('select', 'Copies of each bill', { options: o(['1', 'One'], ['2', 'Two — original and duplicate'], ['3', 'Three — original, duplicate, triplicate']) }),
    invCopiesOnePage: f('check', 'Two copies on one sheet, with a line to cut along'),
    invCopyLabels: f('check', 'Mark each copy — ORIGINAL FOR RECIPIENT, DUPLICATE, TRIPLICATE'),
    invShopBlock: f('check', 'Business name and address block'),
    invWords: f('check', 'Amount in words'),
    chargesOn: f('check', 'Charges on a bill (delivery, packing)'),
    billCharges: f('text', 'Usual charges on every new bill', { hint: 'Name and amount, a comma between — Delivery 30, Packing 10. A figure typed on a bill wins; 0 waives it' }),
    printOldBalance: f('check', 'Previous balance on the bill'),
    invPharmacist: f('check', 'Pharmacist signature line'),
    printPatient: f('check', 'Patient block on the bill'),
    ...Object.fromEntries(SLIP_LINES.map((k, i) => [k, f('check', SLIP_LABELS[i])])),
    returnDays: f('number', 'Returns accepted within', { min: 0, max: 90, hint: 'Days. Zero prints no return line at all' }),
    invZebra: f('check', 'Shade alternate rows'),
    invTime: f('select', 'Time on the bill', { options: o(['auto', "Today's bills only — a back-dated bill shows the date alone"],
      ['always', 'Always'], ['never', 'Never — date only']) }),
    paper: f('select', 'Paper size', { options: o(['a4', 'A4 — 210 × 297 mm'], ['a5', 'A5 — 148 × 210 mm'], ['letter', 'Letter — 8.5 × 11 in'],
      ['thermal', 'Thermal roll — 80 mm'], ['thermal58', 'Thermal roll — 58 mm']) }),
    printBatch: f('check', 'Batch & expiry columns'),
    printMrp: f('check', 'MRP column'),
    printRate: f('check', 'Rate column (after discount)'),
    printHsn: f('check', 'HSN / SAC column'),
    printNetRate: f('select', 'Net rate column (Stockist bill)', { options: o(['gst', 'With GST — what one unit really costs'],
      ['nogst', 'Before GST'], ['', 'No net rate column']) }),
    printRack: f('check', 'Rack number under the medicine name'),
    printMfr: f('check', 'Company under the medicine name'),
    printSalt: f('check', 'Salt / composition under the medicine name'),
    printSchedule: f('check', 'Drug schedule beside the medicine name'),
    lineDiscAs: f('select', 'Discount column shows', { options: o(['typed', 'As it was typed — % or ₹'], ['percent', 'Always per cent'], ['amount', 'Always rupees']) }),
    printSku: f('check', 'Item code column'),
    printScheme: f('check', 'Scheme / free column'),
    printLineDisc: f('check', 'Discount column, per item'),
    printGstCols: f('check', 'Taxable & GST columns, per item', { when: 'gstEnabled' }),
    invAutoWide: f('check', 'Turn the page sideways when the columns need it', { hint: 'Past nine columns an A4 bill prints landscape and the table tightens, instead of running off the edge' }),
    printTaxSummary: f('check', 'Rate-wise tax summary', { when: 'gstEnabled' }),
    printDoctor: f('check', "Doctor's name"),
    printSignature: f('check', 'Signature line'),
    autoPrint: f('check', 'Open the print dialog after saving'),
    voucherPrint: f('select', 'Receipt & payment voucher', { options: o(['ask', 'Show it and ask — Enter prints'], ['always', 'Print it straight away'], ['never', 'Do not print']) }),
    terms: f('area', 'Terms printed at the bottom', { hint: 'e.g. Medicines once sold are not taken back' }),
    lowDefault: f('number', 'Reorder below, when a medicine has no figure of its own', { min: 0, max: 999, hint: 'Zero means only medicines you have set a level on' }),
    expiryMonths: f('number', 'Warn this many months before expiry', { min: 1, max: 24 }),
    minInwardMonths: f('number', 'Refuse purchase stock expiring within (months)', { min: 0, max: 24 }),
    blockExpired: f('check', 'Refuse to bill an expired batch', { hint: 'Selling one is an offence, not an oversight' }),
    rxWarn: f('check', "Ask for the doctor's name on Schedule H / H1 / X"),
    saltMode: f('check', 'Work by salt — a generic medicine shop'),
    medImages: f('check', 'Show medicine pictures'),
    skin: f('select', 'Billing style', { options: o(['pharmacy', 'Counter'], ['classic', 'Classic'], ['voucher', 'Voucher (keys)'],
      ['retro', 'Retro (blue)'], ['ledger', 'Ledger (keys)']) }),
    showKeys: f('check', 'Show the key strip while billing'),
    billFree: f('check', 'Free / scheme column on every bill', { hint: '10 + 1 - ten are charged, eleven leave the shelf' }),
    billDiscPct: f('check', 'Discount in per cent on every line', { hint: 'Type 10 for ten per cent - the rupees are worked out and stay editable' }),
  });

  // Pages: [id, title, line, columns: [heading, [field keys or '@panel']]], noReset, strip.
  const col = (heading, ...items) => ({ heading, items });
  const SECTIONS = deepFreeze([
    { id: 'general', title: 'Business details', line: 'The letterhead of every bill this counter issues, and the registrations printed under it.',
      columns: [col('Establishment', 'shopLogo', 'shopName', 'phone', 'email', 'website', 'address'),
        col('Letterhead words', 'tagline', 'slogan', 'unitOf'), col('Statutory registration', 'gstin', 'stateCode', 'drugLicense'),
        col('Trade', 'bizType')] },
    { id: 'transaction', title: 'Billing', line: 'How a bill behaves while it is being made.',
      columns: [col('Totals', 'roundOff', 'roundMode', 'roundTo', 'billDiscount'), col('At the counter', 'cashDefault', 'showCost', 'confirmClear'),
        col('Style', 'skin', 'showKeys'), col('Schemes', 'billFree', 'billDiscPct'),
        col('Loyalty points', 'loyaltyOn', 'loyaltyPer', 'loyaltyValue', 'loyaltyMin')] },
    { id: 'gst', title: 'GST settings', line: 'Switched off, nothing on this shop’s bills mentions tax.',
      columns: [col('Registration', 'gstScheme', 'compositionRate'), col('Tax', 'gstEnabled', 'priceIncludesTax', 'interState'),
        col('Purchase entry', 'purchaseRateIncl'), col('On the bill', 'printTaxSummary', 'printHsn')] },
    { id: 'invoice', title: 'Invoice design', line: 'Pick a template, set the colour, and watch it change on the right.', preview: true, strip: 'invTemplate',
      columns: [col('Colour and season', 'invAccent', 'invText', 'invTitle', 'invFestival', 'invGreeting'),
        col('Paper and layout', 'invLogo', 'paper', 'invLandscape', 'invFullPage', 'invCopies', 'invCopiesOnePage', 'invCopyLabels', 'invScale', 'invShopBlock', 'invZebra', 'invTime'),
        col('Dot matrix printer — the text design', 'dmCols', 'dmPage', 'dmRight', 'dmQuality', 'dmBold', 'dmTop'),
        col('What a pharmacy bill carries', 'printPatient', 'invWords', 'printOldBalance', 'chargesOn', 'billCharges', 'invPharmacist', 'returnDays'),
        col('On the slip — the roll', ...SLIP_LINES), col('Letterhead and wording', 'invHeader', 'invLabels', 'invStyles'),
        col('Bill number', 'invNumbering'), col('Purchase number', 'purNumbering'), col('More bill series', '@series'),
        col('Estimates, notes & receipts', '@docSeries'),
        col('How you get paid', 'upiId', 'printUpiQr', 'printBank', 'bankName', 'bankAccount', 'bankIfsc'),
        col('Branded template — the square and the sticker', 'headQr', 'headQrLink', 'headQrCaption', 'playUrl', 'printSaved')] },
    { id: 'wholesale', title: 'Wholesale & distribution', line: 'What a bill to another firm carries that a bill to a patient does not.',
      columns: [col('What a firm pays', 'wholesaleRule', 'wholesaleOff', 'wholesaleUp', 'wholesaleWarnCost'),
        col('Rates by level — PTR · PTS · DISP', 'tradeExGst', 'ptrOn', 'ptrPct', 'ptsOn', 'ptsPct', 'dispOn', 'dispPct'),
        col('Terms', 'creditDays', 'printBuyerDl'), col('On the invoice', 'printTransport', 'printDeclaration', 'declaration')] },
    { id: 'print', title: 'Printed bill', line: 'Paper size decides the layout; the rest decides what is on it.',
      columns: [col('Printer', 'autoPrint', 'invAutoWide', 'voucherPrint', '@printer'),
        col('Columns', 'printBatch', 'printMrp', 'printRate', 'printNetRate', 'printSku', 'printScheme', 'printLineDisc', 'lineDiscAs',
          'printGstCols', 'printDoctor', 'printRack', 'printMfr', 'printSalt', 'printSchedule'),
        col('Foot of the bill', 'printSignature', 'invSignature', 'terms')] },
    { id: 'phonepe', title: 'PhonePe', line: 'Payments from the QR on your counter, onto the bill they paid for.', columns: [col('PhonePe', '@phonepe')] },
    { id: 'whatsapp', title: 'WhatsApp', line: 'Bills from your own WhatsApp number, linked on this computer.', columns: [col('WhatsApp', '@whatsapp')] },
    { id: 'medicine', title: 'Stock & safety', line: 'The two rules that stop a bill: an expired batch, and a medicine that needs a prescription.',
      columns: [col('Reorder', 'lowDefault'), col('Expiry', 'expiryMonths', 'blockExpired', 'minInwardMonths'), col('Prescription', 'rxWarn'),
        col('Salt', 'saltMode'), col('Pictures', 'medImages'), col('The national medicine list', '@master')] },
    { id: 'look', title: 'Theme & look', line: 'The program’s own look, or the keyboard accounting look — for this computer. Ctrl+Alt+T switches from anywhere.',
      noReset: true, columns: [col('Look', '@look')] },
    { id: 'businesses', title: 'Your businesses', line: 'Each one keeps its own GSTIN, D.L., bills, medicines and books. Open one, add one, alter one.',
      noReset: true, columns: [col('Businesses', '@businesses')] },
    { id: 'lock', title: 'Lock & password', line: 'A password before the app opens, before a delete, before a saved bill or medicine is changed — on every computer of this shop.',
      noReset: true, columns: [col('Lock', '@lock')] },
    { id: 'data', title: 'Delete all data', line: 'The shop starts again from nothing; the login, the shop’s details, the settings and the staff stay.',
      noReset: true, columns: [col('Delete all data', '@data')] },
  ]);

  // The made-up bill of the design preview: every optional column has something to show.
  const SAMPLE = deepFreeze({
    invoiceNumber: 'INV-1042', invoiceId: 'INV-1042', date: '2026-03-14T10:20:00+05:30', createdAt: '2026-03-14T10:20:00+05:30',
    paymentMethod: 'cash', customerName: 'Ramesh Kumar', customerPhone: '9876543210', patientAge: '42 Years', patientSex: 'Male',
    patientRegNo: 'OPD-2231', customerAddress: 'Nagpur', doctorName: 'Dr. S. Mehta', doctorName2: 'Dr. A. Rao',
    paidAmount: 180,
    items: [
      { name: 'Paracetamol 650 Tablet', productName: 'Paracetamol 650 Tablet', sku: 'P650', qty: 2, price: 30.8, rate: 30.8, mrp: 30.8,
        total: 61.6, discountPercent: 5, hsnCode: '3004', batchNumber: 'PC2406', expiryDate: '2027-06', gstType: 'include', gstRate: 12, mfr: 'Acme Pharma' },
      { name: 'Amoxicillin 500 Capsule', productName: 'Amoxicillin 500 Capsule', sku: 'AM500', qty: 1, price: 112, rate: 112, mrp: 118,
        total: 112, freeQty: 1, hsnCode: '3004', batchNumber: 'AX1187', expiryDate: '2027-03', gstType: 'include', gstRate: 12, mfr: 'Sun Labs' },
      { name: 'Cetirizine 10 Tablet', productName: 'Cetirizine 10 Tablet', sku: 'CT10', qty: 10, price: 1.4, rate: 1.4, mrp: 1.6,
        total: 14, discount: 1.5, discountType: 'amount', hsnCode: '3004', batchNumber: 'CZ0921', expiryDate: '2028-01', gstType: 'include', gstRate: 5,
        loose: true, unit: 'tablet', mfr: 'Cipla' },
    ],
    subtotal: 168.2, gst: 19.4, cgst: 9.7, sgst: 9.7, igst: 0, discount: 0, roundOff: 0.4, grandTotal: 188,
  });

  const screenState = { page: 'general', el: null, picked: null,
    numbers: { bill: { state: 'none' }, purchase: { state: 'none' } } };
  const PAGE_IDS = SECTIONS.map((s) => s.id);
  const ACCOUNT_HINT = { shopName: ['shopName', 'name'], address: ['address'], phone: ['phone'], gstin: ['gstin'],
    drugLicense: ['drugLicense', 'dlNo'], email: ['invoiceEmail', 'email'], website: ['website'] };
  const SWATCHES = ['#0f766e', '#1d4ed8', '#b91c1c', '#b45309', '#4d7c0f', '#6d28d9', '#0f172a'];
  const PIECE_COLOURS = ['', '#111111', '#0f766e', '#1d4ed8', '#b91c1c', '#b45309', '#6d28d9'];
  const SIZES = [70, 80, 90, 100, 110, 125, 150, 175, 200, 250];
  const escHtml = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  // Top-level consts of other scripts are not properties of the window: each is named.
  const NEIGHBOURS = {
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
    Img: () => (typeof Img !== 'undefined' ? Img : null),
    Receipt: () => (typeof Receipt !== 'undefined' ? Receipt : null),
    Series: () => (typeof Series !== 'undefined' ? Series : null),
    DocSeries: () => (typeof DocSeries !== 'undefined' ? DocSeries : null),
    Theme: () => (typeof Theme !== 'undefined' ? Theme : null),
    Companies: () => (typeof Companies !== 'undefined' ? Companies : null),
    LockPage: () => (typeof LockPage !== 'undefined' ? LockPage : null),
    PhonePe: () => (typeof PhonePe !== 'undefined' ? PhonePe : null),
    WaWeb: () => (typeof WaWeb !== 'undefined' ? WaWeb : null),
    Printer: () => (typeof Printer !== 'undefined' ? Printer : null),
    Master: () => (typeof Master !== 'undefined' ? Master : null),
    Outbox: () => (typeof Outbox !== 'undefined' ? Outbox : null),
  };
  const neighbour = (name) => { try { return NEIGHBOURS[name](); } catch { return null; } };
  const billing = () => neighbour('Billing');
  const toast = (msg, bad) => { const B = billing(); if (B && B.toast) B.toast(msg, bad); };
  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const indian = (n) => Number(n || 0).toLocaleString('en-IN');

  function holds(F) {
    if (!F.when) return true;
    if (typeof F.when === 'function') { try { return !!F.when(_in.rec); } catch { return false; } }
    const v = get(F.when);
    return typeof v === 'string' ? v.trim() !== '' : !!v;
  }
  // The keys whose change can reveal or hide a field.
  const WHEN_KEYS = new Set(Object.values(FIELDS).map((F) => (typeof F.when === 'string' ? F.when : F.whenKey)).filter(Boolean));

  function numberOf(F, raw) {
    let n = Number(raw);
    if (String(raw).trim() === '' || !Number.isFinite(n)) n = 0;
    const min = F.min == null ? 0 : F.min;
    const max = F.max == null ? 999 : F.max;
    return Math.min(max, Math.max(min, n));
  }
  function valueOf(F, input) {
    if (F.type === 'check') return !!input.checked;
    if (F.type === 'number' || F.type === 'range') return numberOf(F, input.value);
    if (F.type === 'select' && F.numeric) return Number(input.value);
    return input.value;
  }

  const hintHtml = (F) => (F.hint ? `<small class="set-hint">${escHtml(F.hint)}</small>` : '');
  function accountHint(key) {
    const names = ACCOUNT_HINT[key];
    const u = names && onPrimary() ? account() : null;
    if (!u) return '';
    for (const n of names) { const v = text(u[n]); if (v) return v; }
    return '';
  }
  function pictureHtml(key, F) {
    const v = text(get(key));
    const sign = F.type === 'sign';
    const shown = v ? `<img class="set-pic" src="${escHtml(v)}" alt="">` : `<span class="set-none">${sign ? 'No signature' : 'No logo'}</span>`;
    return `<div class="set-field set-picture" data-field="${key}"><span class="set-label">${escHtml(F.label)}</span>${hintHtml(F)}`
      + `<div class="set-pic-row">${shown}`
      + (sign ? ` <a href="#" data-draw="${key}">${v ? 'Draw again' : 'Draw it'}</a>` : '')
      + ` <input type="file" accept="image/*" data-pic="${key}">`
      + (v ? ` <button type="button" class="ghost" data-remove="${key}">Remove</button>` : '') + '</div></div>';
  }

  function fieldHtml(key) {
    const F = FIELDS[key];
    if (!F || !holds(F)) return '';
    const v = get(key);
    const label = `<span class="set-label">${escHtml(F.label)}</span>`;
    const wrap = (inner, cls = '') => `<div class="set-field${cls}" data-field="${key}">${inner}</div>`;
    switch (F.type) {
      case 'check':
        return `<label class="set-field set-check" data-field="${key}"><input type="checkbox" data-set="${key}"${v ? ' checked' : ''}>`
          + `<span>${escHtml(F.label)}${hintHtml(F)}</span></label>`;
      case 'text':
        return wrap(`<label>${label}<input type="text" data-set="${key}" value="${escHtml(v)}" placeholder="${escHtml(accountHint(key))}"></label>${hintHtml(F)}`);
      case 'area':
        return wrap(`<label>${label}<textarea rows="3" data-set="${key}" placeholder="${escHtml(accountHint(key))}">${escHtml(v)}</textarea></label>${hintHtml(F)}`);
      case 'number':
        return wrap(`<label>${label}<input type="number" data-set="${key}" min="${F.min == null ? 0 : F.min}" max="${F.max == null ? 999 : F.max}"`
          + `${F.step ? ` step="${F.step}"` : ''} value="${escHtml(v)}"></label>${hintHtml(F)}`);
      case 'select':
        return wrap(`<label>${label}<select data-set="${key}">${F.options.map((op) =>
          `<option value="${escHtml(op.value)}"${String(op.value) === String(v == null ? '' : v) ? ' selected' : ''}>${escHtml(op.caption)}</option>`).join('')}</select></label>${hintHtml(F)}`);
      case 'range':
        return wrap(`<label><span class="set-label">${escHtml(F.label)} <b data-range-val="${key}">${escHtml(v)}${escHtml(F.suffix || '')}</b></span>`
          + `<input type="range" data-set="${key}" min="${F.min}" max="${F.max}" step="5" value="${escHtml(v)}"></label>${hintHtml(F)}`);
      case 'color':
        return wrap(`${label}<div class="set-swatches">${SWATCHES.map((c) => `<button type="button" class="set-swatch${String(v).toLowerCase() === c ? ' on' : ''}"`
          + ` data-swatch="${key}" data-colour="${c}" style="background:${c}" aria-label="${c}"></button>`).join('')}`
          + `<input type="color" data-set="${key}" title="Any other colour" value="${/^#[0-9a-f]{6}$/i.test(String(v)) ? v : '#000000'}"></div>${hintHtml(F)}`);
      case 'logo': case 'sign':
        return pictureHtml(key, F);
      case 'cards':
        return `<div class="set-cards" data-field="${key}">${F.options.map((c) => `<button type="button" class="set-card${c.value === v ? ' on' : ''}"`
          + ` data-card="${c.value}" title="${escHtml(c.note)}"><span class="set-thumb"><i style="background:${escHtml(colour(get('invAccent')))}"></i><i></i><i></i><i></i></span>`
          + `<b>${escHtml(c.caption)}</b></button>`).join('')}</div>`;
      case 'header': {
        const h = header();
        const zoneWords = { left: 'Left', center: 'Centre', right: 'Right' };
        return wrap(`${label}<div class="set-zones">${ZONES.map((z) => `<div><b>${zoneWords[z]}</b>: `
          + `${h[z].length ? h[z].map((b) => escHtml(BLOCK_NAMES[b] || b)).join(', ') : 'empty'}</div>`).join('')}</div>`);
      }
      case 'styles': {
        const n = Object.keys(isObject(get('invStyles')) ? get('invStyles') : {}).length;
        if (!n) return '';
        return wrap(`${label}<div>${plural(n, 'piece', 'pieces')} given their own size or colour.</div>`
          + '<a href="#" data-do="clearStyles">Put every piece back to normal</a>');
      }
      case 'labels': {
        const own = isObject(get('invLabels')) ? get('invLabels') : {};
        const n = Object.keys(own).length + (text(get('invTitle')) !== LABELS.title ? 1 : 0);
        return wrap(`${label}<div>${n ? `${plural(n, 'word', 'words')} renamed.` : 'Nothing renamed yet.'}</div>`
          + (n ? '<a href="#" data-do="clearLabels">Put the original wording back</a>' : ''));
      }
      case 'numbering': case 'purchaseNumbering':
        return wrap(`${label}${hintHtml(F)}<div class="set-panel" data-numbers="${F.type === 'numbering' ? 'bill' : 'purchase'}"></div>`);
      default:
        return '';
    }
  }
  const colour = (v) => (/^#[0-9a-f]{3,8}$/i.test(text(v)) ? text(v) : '#0f766e');

  function itemHtml(item) {
    if (item.startsWith('@')) return `<div class="set-panel" data-panel="${item.slice(1)}"></div>`;
    return fieldHtml(item);
  }

  function paperBadge() {
    const p = text(get('paper'));
    const names = { a4: 'A4', a5: 'A5', letter: 'Letter', thermal: '80 mm roll', thermal58: '58 mm roll' };
    const roll = p === 'thermal' || p === 'thermal58';
    return (names[p] || 'A4') + (!roll && get('invLandscape') === true ? ' · landscape' : '');
  }

  function draw(el, id) {
    if (!el) return;
    if (PAGE_IDS.includes(id)) screenState.page = id;
    screenState.el = el;
    const S = SECTIONS.find((s) => s.id === screenState.page);
    const strip = S.strip ? fieldHtml(S.strip) : '';
    // A column whose every field is hidden just now is left out, heading and all.
    const cols = S.columns.map((c) => {
      const inner = c.items.map(itemHtml).join('');
      return inner ? `<section class="set-col"><h3>${escHtml(c.heading)}</h3>${inner}</section>` : '';
    }).join('');
    const preview = S.preview ? '<aside class="set-preview"><div class="set-prev-head"><b>How it prints</b> '
      + `<span class="set-badge" data-badge>${escHtml(paperBadge())}</span></div><div class="set-paper-box" data-paper-box></div>`
      + '<div class="set-tools" data-tools hidden></div>'
      + '<p class="set-hint">A made-up bill at the size of the real paper, drawn by the same code that prints it.</p></aside>' : '';
    el.innerHTML = `<div class="set-screen${S.preview ? ' with-preview' : ''}" data-page="${S.id}">`
      + `<div class="pg-head"><b>Settings</b> <span class="pg-title">${escHtml(S.title)}</span> <span class="pg-sub">Saved as you type · follows this shop</span></div>`
      + '<div class="set-body"><div class="set-main">'
      + `<div class="set-top"><div><h2>${escHtml(S.title)}</h2><p class="set-line">${escHtml(S.line)}</p></div>`
      + (S.noReset ? '' : '<button type="button" class="ghost" data-do="reset">Reset to defaults</button>') + '</div>'
      + (strip ? `<div class="set-strip">${strip}</div>` : '')
      + `<div class="set-cols">${cols}</div>`
      + '<p class="set-foot">Saved the moment you change it — there is no Save button to forget.</p>'
      + `</div>${preview}</div></div>`;
    wire(el);
    if (S.preview) _in.drawPreview(el);
    return _in.fillPanels(el);
  }
  // Drawn again under the chemist's hands: the box with the caret, what it
  // holds, its caret and the page's scroll come back as they were, so keys
  // already on their way land in the box they were typed for.
  function redraw() {
    const el = screenState.el;
    if (!el || !el.isConnected) return;
    const held = heldBox(el);
    const scrolled = [];
    for (let s = el; s; s = s.parentElement) if (s.scrollTop) scrolled.push([s, s.scrollTop]);
    // Panels read afresh stand shorter for a moment; the screen keeps its height until they are in.
    el.style.minHeight = `${el.offsetHeight}px`;
    const drawn = draw(el, screenState.page);
    for (const [s, top] of scrolled) s.scrollTop = top;
    if (held) held.back(el);
    Promise.resolve(drawn).finally(() => { el.style.minHeight = ''; });
  }
  // The focused box inside the screen, found again after a drawing by its own marks.
  function heldBox(el) {
    const box = document.activeElement;
    if (!box || box === el || !el.contains(box)) return null;
    const marks = [...box.attributes].filter((a) => a.name.startsWith('data-'));
    if (!marks.length) return null;
    const which = box.tagName.toLowerCase() + marks.map((a) => `[${a.name}="${CSS.escape(a.value)}"]`).join('');
    const typed = 'value' in box && /^(INPUT|TEXTAREA)$/.test(box.tagName) && box.type !== 'checkbox' && box.type !== 'file' ? box.value : null;
    let caret = null;
    try { caret = typed === null ? null : [box.selectionStart, box.selectionEnd]; } catch { caret = null; }
    return {
      back(root) {
        const again = root.querySelector(which);
        if (!again) return;
        if (typed !== null && again.value !== typed) again.value = typed;
        again.focus({ preventScroll: true });
        if (caret && caret[0] !== null) { try { again.setSelectionRange(caret[0], caret[1]); } catch { /* not a text box */ } }
      },
    };
  }

  function applied(key, F, input, left) {
    const value = valueOf(F, input);
    const switched = set(key, value);
    if (left && (F.type === 'number')) input.value = String(get(key));
    if (switched) {
      const card = CARDS.find((c) => c.value === switched);
      const name = card ? card.caption : switched;
      toast(switched === 'roll' ? `Switched to the ${name} design — a roll has no room for a sheet layout` : `Back to the ${name} design`);
      redraw();
      return;
    }
    const choice = F.type === 'check' || F.type === 'select';
    if ((choice || left) && WHEN_KEYS.has(key) && F.type !== 'range') {
      // A text box left by Tab or a click is drawn again once the caret has reached the box it went to.
      if (left && !choice) setTimeout(redraw, 0); else redraw();
      return;
    }
    if (F.type === 'range') {
      const shown = screenState.el && screenState.el.querySelector(`[data-range-val="${key}"]`);
      if (shown) shown.textContent = String(get(key)) + (F.suffix || '');
    }
    refreshPreview();
  }

  function refreshPreview() {
    const el = screenState.el;
    if (el && el.querySelector('[data-paper-box]')) _in.drawPreview(el);
  }

  function wire(el) {
    const root = el.firstElementChild;
    const fieldOf = (t) => { const k = t && t.getAttribute && t.getAttribute('data-set'); return k && FIELDS[k] ? [k, FIELDS[k]] : null; };
    root.addEventListener('input', (e) => {
      const hit = fieldOf(e.target);
      if (!hit || hit[1].type === 'check' || hit[1].type === 'select') return;
      applied(hit[0], hit[1], e.target, false);
    });
    root.addEventListener('change', (e) => {
      const hit = fieldOf(e.target);
      if (hit) { applied(hit[0], hit[1], e.target, true); return; }
      const pic = e.target.getAttribute && e.target.getAttribute('data-pic');
      if (pic) _in.takePicture(pic, e.target.files && e.target.files[0]);
    });
    root.addEventListener('click', (e) => {
      const t = e.target.closest('[data-card],[data-swatch],[data-remove],[data-draw],[data-do]');
      if (!t || !root.contains(t)) return;
      if (t.hasAttribute('data-card')) { set('invTemplate', t.getAttribute('data-card')); redraw(); return; }
      if (t.hasAttribute('data-swatch')) { set(t.getAttribute('data-swatch'), t.getAttribute('data-colour')); redraw(); return; }
      if (t.hasAttribute('data-remove')) { set(t.getAttribute('data-remove'), ''); redraw(); return; }
      if (t.hasAttribute('data-draw')) { e.preventDefault(); _in.signaturePad(t.getAttribute('data-draw')); return; }
      const what = t.getAttribute('data-do');
      if (what === 'reset') { e.preventDefault(); askReset(); }
      else if (what === 'clearStyles') { e.preventDefault(); clearStyles(); redraw(); }
      else if (what === 'clearLabels') { e.preventDefault(); set('invLabels', {}); set('invTitle', LABELS.title); redraw(); }
    });
  }

  async function askReset() {
    const B = billing();
    if (!B) return;
    const yes = await B.confirmBox('Reset every setting?', 'Everything on all five pages goes back to how it started. Your medicines and bills are not touched.');
    if (!yes) return;
    reset();
    redraw();
    toast('Settings are back to the defaults');
  }

  Object.assign(_in, {
    PIECE_COLOURS, SAMPLE, SIZES, billing, escHtml, indian, neighbour, paperBadge, plural, redraw,
    refreshPreview, screenState, toast,
  });
  Object.assign(Settings, {
    FIELDS, SECTIONS, SAMPLE, draw,
  });
})();
