// Drug schedules worked out from a medicine's salt, so that the schedule box
// need not be filled by hand. The lists name molecules, not brands: the ones a
// chemist's shelf actually holds, not the whole gazette. A molecule on no list
// gets no schedule rather than a wrong one.
const DrugSchedule = (() => {
  const RANK = { X: 4, H1: 3, H: 2, G: 1 };
  const LABEL = Object.freeze({
    X: 'Schedule X — prescription kept, strict record',
    H1: 'Schedule H1 — prescription + separate register',
    H: 'Schedule H — prescription only',
    G: 'Schedule G — caution label',
  });
  // Filled in without asking; H is only suggested (most of a shelf is H).
  const AUTOFILL = Object.freeze(['X', 'H1', 'G']);

  const H = (
    'amoxicillin, amoxycillin, ampicillin, cloxacillin, dicloxacillin, penicillin, benzylpenicillin, ' +
    'piperacillin, tazobactam, sulbactam, clavulanic acid, potassium clavulanate, cefalexin, cephalexin, ' +
    'cefadroxil, cefuroxime, cefaclor, ceftaroline, azithromycin, clarithromycin, erythromycin, ' +
    'roxithromycin, clindamycin, lincomycin, doxycycline, minocycline, tetracycline, tigecycline, ' +
    'ciprofloxacin, norfloxacin, ofloxacin, lomefloxacin, nalidixic acid, amikacin, gentamicin, ' +
    'tobramycin, netilmicin, streptomycin, colistin, polymyxin b, vancomycin, teicoplanin, linezolid, ' +
    'daptomycin, aztreonam, metronidazole, tinidazole, ornidazole, secnidazole, nitrofurantoin, ' +
    'fosfomycin, trimethoprim, sulphamethoxazole, sulfamethoxazole, cotrimoxazole, dapsone, rifabutin, ' +
    'bedaquiline, delamanid, fluconazole, itraconazole, voriconazole, posaconazole, ketoconazole, ' +
    'terbinafine, griseofulvin, amphotericin b, caspofungin, acyclovir, aciclovir, valacyclovir, ' +
    'famciclovir, oseltamivir, ribavirin, tenofovir, lamivudine, zidovudine, efavirenz, nevirapine, ' +
    'dolutegravir, ritonavir, sofosbuvir, daclatasvir, remdesivir, favipiravir, artesunate, artemether, ' +
    'lumefantrine, chloroquine, hydroxychloroquine, primaquine, quinine, mefloquine, albendazole, ' +
    'ivermectin, praziquantel, diethylcarbamazine, atenolol, metoprolol, bisoprolol, carvedilol, ' +
    'propranolol, nebivolol, amlodipine, nifedipine, diltiazem, verapamil, cilnidipine, telmisartan, ' +
    'losartan, olmesartan, valsartan, irbesartan, enalapril, ramipril, lisinopril, perindopril, ' +
    'atorvastatin, rosuvastatin, simvastatin, fenofibrate, clopidogrel, ticagrelor, prasugrel, warfarin, ' +
    'acenocoumarol, dabigatran, rivaroxaban, apixaban, heparin, enoxaparin, digoxin, ivabradine, ' +
    'amiodarone, ranolazine, nitroglycerine, isosorbide dinitrate, isosorbide mononitrate, sacubitril, ' +
    'furosemide, frusemide, torsemide, torasemide, spironolactone, hydrochlorothiazide, chlorthalidone, ' +
    'indapamide, metolazone, amitriptyline, imipramine, nortriptyline, sertraline, fluoxetine, ' +
    'escitalopram, citalopram, paroxetine, fluvoxamine, venlafaxine, desvenlafaxine, duloxetine, ' +
    'mirtazapine, bupropion, trazodone, olanzapine, risperidone, quetiapine, aripiprazole, haloperidol, ' +
    'clozapine, amisulpride, lurasidone, lithium carbonate, levetiracetam, phenytoin, carbamazepine, ' +
    'oxcarbazepine, valproate, sodium valproate, divalproex, gabapentin, pregabalin, lamotrigine, ' +
    'topiramate, clonazepam, clobazam, lorazepam, etizolam, buspirone, donepezil, memantine, levodopa, ' +
    'carbidopa, pramipexole, ropinirole, trihexyphenidyl, sumatriptan, rizatriptan, naratriptan, ' +
    'flunarizine, levothyroxine, thyroxine, carbimazole, methimazole, propylthiouracil, prednisolone, ' +
    'prednisone, dexamethasone, hydrocortisone, methylprednisolone, betamethasone, deflazacort, ' +
    'fludrocortisone, testosterone, estradiol, progesterone, medroxyprogesterone, norethisterone, ' +
    'ethinylestradiol, levonorgestrel, clomiphene, letrozole, anastrozole, tamoxifen, sitagliptin, ' +
    'vildagliptin, linagliptin, teneligliptin, saxagliptin, pioglitazone, empagliflozin, dapagliflozin, ' +
    'canagliflozin, voglibose, acarbose, repaglinide, nateglinide, liraglutide, semaglutide, alendronate, ' +
    'zoledronic acid, teriparatide, cabergoline, bromocriptine, octreotide, pantoprazole, omeprazole, ' +
    'esomeprazole, rabeprazole, lansoprazole, dexlansoprazole, ranitidine, famotidine, ondansetron, ' +
    'granisetron, domperidone, itopride, levosulpiride, mesalamine, mesalazine, sulfasalazine, lactulose, ' +
    'rifaximin, ursodeoxycholic acid, mebeverine, dicyclomine, drotaverine, hyoscine, racecadotril, ' +
    'misoprostol, mifepristone, salbutamol, salmeterol, formoterol, levosalbutamol, terbutaline, ' +
    'budesonide, fluticasone, ciclesonide, beclometasone, montelukast, theophylline, doxophylline, ' +
    'doxofylline, acebrophylline, tiotropium, ipratropium, levocetirizine, fexofenadine, desloratadine, ' +
    'bilastine, hydroxyzine, chlorpheniramine, ebastine, rupatadine, diclofenac, aceclofenac, etoricoxib, ' +
    'naproxen, ketorolac, indomethacin, piroxicam, meloxicam, nimesulide, ketoprofen, flurbiprofen, ' +
    'lornoxicam, celecoxib, thiocolchicoside, tizanidine, baclofen, chlorzoxazone, methotrexate, ' +
    'leflunomide, hydroxychloroquine sulphate, colchicine, allopurinol, febuxostat, tapentadol, morphine, ' +
    'fentanyl, nalbuphine, tamsulosin, silodosin, alfuzosin, dutasteride, finasteride, sildenafil, ' +
    'tadalafil, vardenafil, solifenacin, mirabegron, oxybutynin, tolterodine, tacrolimus, cyclosporine, ' +
    'ciclosporin, mycophenolate, sirolimus, everolimus, adalimumab, rituximab, etanercept'
  );
  const G = (
    'aminopterin, azathioprine, bleomycin, busulphan, busulfan, carboplatin, chlorambucil, cisplatin, ' +
    'cyclophosphamide, cytarabine, dacarbazine, dactinomycin, daunorubicin, doxorubicin, etoposide, ' +
    'fluorouracil, ifosfamide, melphalan, mercaptopurine, mitomycin, mitoxantrone, oxaliplatin, ' +
    'paclitaxel, docetaxel, vinblastine, vincristine, vinorelbine, chlorpropamide, tolbutamide, ' +
    'glibenclamide, glyburide, gliclazide, glipizide, glimepiride, metformin, insulin'
  );
  const H1 = (
    'cefdinir, cefditoren, cefepime, cefetamet, cefixime, cefoperazone, cefotaxime, cefpirome, ' +
    'cefpodoxime, cefpodoxime proxetil, ceftazidime, ceftibuten, ceftizoxime, ceftriaxone, doripenem, ' +
    'ertapenem, faropenem, feropenem, imipenem, meropenem, balofloxacin, gemifloxacin, levofloxacin, ' +
    'moxifloxacin, prulifloxacin, sparfloxacin, capreomycin, clofazimine, cycloserine, ethambutol, ' +
    'ethionamide, isoniazid, pyrazinamide, rifampicin, rifampin, thiacetazone, alprazolam, buprenorphine, ' +
    'chlordiazepoxide, codeine, codeine phosphate, diazepam, diphenoxylate, midazolam, nitrazepam, ' +
    'pentazocine, sodium oxybate, tramadol, zolpidem'
  );
  const X = (
    'amobarbital, amylobarbitone, amphetamine, barbital, barbitone, cyclobarbital, cyclobarbitone, ' +
    'dexamphetamine, dextroamphetamine, ethchlorvynol, ethclorvynol, glutethimide, methamphetamine, ' +
    'methaqualone, methylphenidate, methylphenobarbital, methylphenobarbitone, methyprylon, ' +
    'pentobarbital, pentobarbitone, phencyclidine, phenmetrazine, secobarbital, quinalbarbitone'
  );

  const fold = (s) => String(s == null ? '' : s).toLowerCase().replace(/[^a-z0-9]+/g, ' ').trim();

  // Built in this order; a molecule keeps its first place, and the stricter schedule.
  const table = new Map();
  for (const [code, list] of [['H', H], ['G', G], ['H1', H1], ['X', X]]) {
    for (const m of list.split(',')) {
      const key = fold(m);
      if (!key) continue;
      const was = table.get(key);
      if (!was || RANK[code] > RANK[was]) table.set(key, code);
    }
  }
  const entries = [...table.entries()];

  function of(salt) {
    const text = String(salt == null ? '' : salt);
    let best = null;
    for (const piece of text.split(/\s*[+,/]\s*/)) {
      const key = fold(piece.replace(/\([^)]*\)|\[[^\]]*\]|\{[^}]*\}/g, ' '));
      const code = key && table.get(key);
      if (code && (!best || RANK[code] > RANK[best.code])) best = { code, molecule: key };
    }
    if (best) return best;
    const whole = fold(text);
    if (!whole) return null;
    const padded = ' ' + whole + ' ';
    // Whole words only: ofloxacin sits inside levofloxacin, on another schedule.
    for (const [key, code] of entries) {
      if (padded.includes(' ' + key + ' ') && (!best || RANK[code] > RANK[best.code])) best = { code, molecule: key };
    }
    return best;
  }

  const fillable = (code) => AUTOFILL.includes(String(code || '').toUpperCase());
  const pretty = (molecule) => String(molecule == null ? '' : molecule).replace(/\b[a-z]/g, (c) => c.toUpperCase());

  return { of, fillable, pretty, fold, LABEL, AUTOFILL, count: table.size };
})();
