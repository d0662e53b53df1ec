// The studio's page: the author's bytes, kept exactly, shown for editing, and after every edit
// packed, checked and reported by the project's own code (createStudio(), the WebAssembly
// module), as tolvpack, tolvcheck --html and tolvunpack would for the same bytes. The module runs
// in a worker of its own, so that a large source never holds up the page; what the page shows of
// its work is bounded by the module (studio.cpp).
'use strict';

(() => {
  // A source larger than `editable`, or of more lines than `editableLines`, is kept but not shown
  // for editing: a text area takes about 15 ms to lay out each thousand lines, and the page must
  // follow the keys. One larger than `largest` is more than the module's memory can take (it holds
  // the source and its records at once), and is refused. A link carries sources up to `linkable`:
  // browsers refuse longer addresses.
  const editable = 8 << 20;
  const editableLines = 16000;
  // A text area lays out a line whole, and one of megabytes holds up the page for seconds at every
  // key: a source with a line longer than this is kept but not shown for editing either.
  const editableLine = 1 << 16;
  const largest = 256 << 20;
  const linkable = 1 << 20;
  // How long after the last keystroke the source is packed again, in milliseconds.
  const settle = 40;

  const $ = (id) => document.getElementById(id);
  const ui = {
    name: $('name'), openButton: $('open-button'), open: $('open'), download: $('download'),
    save: $('save'), copyLink: $('copy-link'), link: $('link'), source: $('source'),
    position: $('position'), encoding: $('encoding'), note: $('note'), messages: $('messages'),
    warnings: $('warnings'), report: $('report'), reportActions: $('report-actions'),
    reportStyle: $('report-style'), formsButton: $('forms-button'), forms: $('forms'),
    formsName: $('forms-name'),
  };

  // The document: its bytes are the truth. Typed text is stored as UTF-8; a file that is not
  // UTF-8 is edited one character per byte (Latin-1). Lines that all end in CR LF show as lines
  // and are written back with CR LF. Where the file holds a CR alone or a NUL, those show as
  // stand-ins, characters the text does not hold, that are written back as the bytes; a file
  // without them has no stand-in, so that every character typed is text.
  const doc = {
    forms: null,  // a table of forms of one's own: { bytes, name }
    bytes: new Uint8Array(0),
    utf8: true,
    crlf: false,
    nul: null,      // SYMBOL FOR NULL, where the file holds a NUL and the text does not hold it
    cr: null,       // SYMBOL FOR CARRIAGE RETURN, likewise
    text: '',       // as the text area shows it
    handle: null,   // the file it was opened from, where the browser can write there
    records: null,  // a record file shown as such, rather than a page source
    reported: null, // the bytes that the report shown was made of
    edited: false,  // edited since it was opened, or saved
  };

  let timer = 0;
  let applying = false;  // a fix is being made through the editor's editing
  let updates = 0;  // told on the body, for whoever waits for the page to settle

  // ---- bytes and text ---------------------------------------------------------------------

  function isUtf8(bytes) {
    try {
      new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
      return true;
    } catch {
      return false;
    }
  }

  // One character per byte, U+0000 to U+00FF, in slices that a call can take as arguments.
  function latin1(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    return text;
  }

  function decode(bytes, utf8) {
    return utf8 ? new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes) : latin1(bytes);
  }

  // Every line feed after a CR, and at least one.
  function endsInCrLf(bytes) {
    let lineFeeds = 0;
    for (let i = 0; i < bytes.length; ++i) {
      if (bytes[i] !== 10) continue;
      if (i === 0 || bytes[i - 1] !== 13) return false;
      ++lineFeeds;
    }
    return lineFeeds > 0;
  }

  // A character for a byte that a text area can't show as itself: `preferred`, else the first of
  // the Private Use Areas, that the text does not hold and that is not `taken`, so that a stand-in
  // never meets a character of the text and every byte is written back as it was.
  function standIn(text, preferred, taken) {
    const free = (character) => character !== taken && !text.includes(character);
    if (free(preferred)) return preferred;
    for (let code = 0xf000; code <= 0x10fffd; code = code === 0xf8ff ? 0xf0000 : code + 1) {
      const character = String.fromCodePoint(code);
      if (free(character)) return character;
    }
    return preferred;  // the text holds every private character: none is left to choose
  }

  // How many lines `text` has, and the longest's length.
  function lineSizes(text) {
    let lines = 1;
    let longest = 0;
    let start = 0;
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
      longest = Math.max(longest, at - start);
      start = at + 1;
      ++lines;
    }
    return { lines, longest: Math.max(longest, text.length - start) };
  }

  // The text that shows the bytes `raw` (decoded, CR LF line ends as line feeds), with the
  // document's stand-ins; and the bytes' text back from the text shown.
  function shown(raw, { nul, cr } = doc) {
    let text = raw;
    if (cr) text = text.replaceAll('\r', cr);
    if (nul) text = text.replaceAll('\0', nul);
    return text;
  }

  function unshown(text, { nul, cr } = doc) {
    let raw = text;
    if (nul) raw = raw.replaceAll(nul, '\0');
    if (cr) raw = raw.replaceAll(cr, '\r');
    return raw;
  }

  // Shows `bytes`, called `name`, as the page source being edited, with `note` said.
  function load(bytes, name, { handle = null, note = '' } = {}) {
    doc.bytes = bytes;
    doc.utf8 = isUtf8(bytes);
    doc.crlf = endsInCrLf(bytes);
    doc.handle = handle;
    doc.records = null;
    doc.reported = null;
    doc.edited = false;
    let text = decode(bytes, doc.utf8);
    if (doc.crlf) text = text.replaceAll('\r\n', '\n');
    doc.nul = text.includes('\0') ? standIn(text, '\u2400', null) : null;
    doc.cr = text.includes('\r') ? standIn(text, '\u240d', doc.nul) : null;
    doc.text = shown(text);
    ui.name.value = name;
    ui.encoding.textContent = `${doc.utf8 ? 'UTF-8' : 'Latin-1'}${doc.crlf ? ', CR LF' : ''}`;
    const { lines, longest } = lineSizes(doc.text);
    if (bytes.length > editable || lines > editableLines || longest > editableLine) {
      ui.source.value = '';
      ui.source.readOnly = true;
      const size = bytes.length > editable ? megabytes(bytes.length)
        : lines > editableLines ? `${lines.toLocaleString('en')} lines`
        : `a line of ${longest.toLocaleString('en')} characters`;
      say(`${name} is ${size}: too large to edit here. Its bytes are kept as ` +
          'they are: Save .bin packs all of them, and the report shows its first pages.');
    } else {
      ui.source.readOnly = false;
      ui.source.value = doc.text;
      // A byte order mark is kept, and shows as nothing in the editor: it is said.
      const bom = doc.utf8 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
      say(bom ? `${note ? `${note} ` : ''}${name} starts with a UTF-8 byte order mark (U+FEFF), ` +
        'which the editor shows as nothing: readers misread the first title at it, and the ' +
        "report's Fix takes it out." : note);
    }
    ui.source.setSelectionRange(0, 0);
    showPosition();
    update();
  }

  // Shows `bytes`, called `name`, as a record file.
  function loadRecords(bytes, name, note) {
    doc.records = bytes;
    doc.handle = null;
    ui.name.value = name;
    ui.encoding.textContent = 'page records';
    ui.source.value = '';
    ui.source.readOnly = true;
    say(note);
    update();
  }

  // The bytes of `text` as the document stores them, or null with the reason where a character
  // can't be stored in its encoding.
  function encode(text, standIns = doc) {
    let raw = unshown(text, standIns);
    if (doc.crlf) raw = raw.replaceAll('\n', '\r\n');
    if (doc.utf8) return { bytes: new TextEncoder().encode(raw) };
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) {
      const code = raw.charCodeAt(i);
      if (code > 0xff) {
        const character = String.fromCodePoint(raw.codePointAt(i));
        return { refused: `“${character}” can't be stored in this Latin-1 file: not typed.` };
      }
      bytes[i] = code;
    }
    return { bytes };
  }

  function megabytes(size) {
    return `${(size / (1 << 20)).toFixed(1)} MB`;
  }

  function say(words) {
    ui.note.textContent = words;
  }

  // ---- the module, in a worker ------------------------------------------------------------

  // The module's code, put here when the page is made.
  const moduleCode = /*{{MODULE}}*/ '';

  // What the worker runs, after the module's code: it answers each request with the parts of the
  // module's output, by name. Made into text for the worker, it shares nothing with the page.
  function workerMain() {
    const ready = createStudio().then((studio) => {
      const names = [];
      for (let part = 0; part < studio._studio_part_count(); ++part) {
        names.push(studio.UTF8ToString(studio._studio_part_name(part)));
      }
      postMessage({ ready: true, styles: studio.UTF8ToString(studio._studio_styles()) });
      return { studio, names };
    });
    onmessage = async ({ data: request }) => {
      const { studio, names } = await ready;
      const { id, op, bytes, name, withReport, unsafe, forms } = request;
      const data = studio._malloc(Math.max(bytes.length, 1));
      const nameSize = studio.lengthBytesUTF8(name) + 1;
      const namePointer = studio._malloc(nameSize);
      const formsPointer = studio._malloc(Math.max(forms.length, 1));
      if (!data || !namePointer || !formsPointer) {
        postMessage({ id, error: 'there is not memory enough for it' });
        return;
      }
      studio.HEAPU8.set(bytes, data);
      studio.HEAPU8.set(forms, formsPointer);
      studio.stringToUTF8(name, namePointer, nameSize);
      const output = op === 'unpack' ? studio._studio_unpack(data, bytes.length, namePointer)
        : op === 'fix'
          ? studio._studio_fix(data, bytes.length, unsafe ? 1 : 0, formsPointer, forms.length)
          : studio._studio_pack(data, bytes.length, namePointer, withReport ? 1 : 0,
            formsPointer, forms.length);
      const parts = {};
      for (const [part, partName] of names.entries()) {
        const at = studio._studio_part(output, part);
        parts[partName] = studio.HEAPU8.slice(at, at + studio._studio_part_size(output, part));
      }
      const status = studio._studio_status(output);
      studio._studio_release(output);
      studio._free(formsPointer);
      studio._free(namePointer);
      studio._free(data);
      postMessage({ id, parts, status }, Object.values(parts).map((part) => part.buffer));
    };
  }

  // The worker, once it says it is ready; a new one where the last has failed.
  const module = {
    worker: null,
    ready: null,
    calls: new Map(),  // id -> { resolve, reject }
    next: 0,
  };

  function startWorker() {
    const code = `${moduleCode}\n(${workerMain})();\n`;
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    module.worker = worker;
    module.ready = new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => {
        if (data.ready) {
          ui.reportStyle.textContent = data.styles;
          resolve();
          return;
        }
        const call = module.calls.get(data.id);
        module.calls.delete(data.id);
        if (data.error) call?.reject(new Error(data.error));
        else call?.resolve(data);
      };
      // The module could not start, or failed on the way (its memory ran out): every call in hand
      // fails, and the next one starts a new worker.
      worker.onerror = (event) => {
        event.preventDefault();
        const why = new Error(event.message || 'the module failed');
        reject(why);
        for (const call of module.calls.values()) call.reject(why);
        module.calls.clear();
        worker.terminate();
        if (module.worker === worker) module.worker = null;
      };
    });
    return module.ready;
  }

  // What the module makes of `bytes` called `name`: `op` is 'pack' (with the report where
  // `withReport`), 'unpack', or 'fix' (with the unsafe fixes too where `unsafe`); the report and
  // the fixes with the document's forms of one's own, as tolvcheck --forms uses a table.
  async function call(op, bytes, name, { withReport = false, unsafe = false } = {}) {
    if (!module.worker) await startWorker();
    await module.ready;
    const id = ++module.next;
    const forms = doc.forms ? doc.forms.bytes : new Uint8Array(0);
    return new Promise((resolve, reject) => {
      module.calls.set(id, { resolve, reject });
      module.worker.postMessage({ id, op, bytes, name, withReport, unsafe, forms });
    });
  }

  // ---- what the page shows ----------------------------------------------------------------

  // One update at a time: an edit made while one runs asks for one more, with the latest bytes.
  const updating = { running: false, again: false };

  async function update() {
    if (updating.running) {
      updating.again = true;
      return;
    }
    updating.running = true;
    try {
      do {
        updating.again = false;
        await (doc.records ? showRecords() : showSource());
      } while (updating.again);
    } catch (error) {
      say(`The studio could not do its work: ${error.message}`);
    } finally {
      updating.running = false;
    }
    document.body.dataset.updates = String(++updates);
    if (!document.body.dataset.ready) {
      document.body.dataset.ready = 'true';
      ui.source.focus();
    }
  }

  async function showSource() {
    const bytes = doc.bytes;
    const { parts } = await call('pack', bytes, ui.name.value, { withReport: true });
    if (updating.again) return;  // the source has changed meanwhile
    ui.messages.textContent = decode(parts.messages, doc.utf8);
    ui.warnings.textContent = decode(parts.warnings, doc.utf8);
    if (doc.forms && parts.formsError.length > 0) {
      say(`${doc.forms.name}:${new TextDecoder().decode(parts.formsError)}: the table of forms ` +
          'is not used.');
      doc.forms = null;
      ui.formsName.textContent = '';
    }
    showDocument(parts.report);
    doc.reported = bytes;
    addFixButtons();
  }

  // A Fix button on each finding that has a fix, and buttons that make them all, as tolvcheck
  // --fix does: the safe ones, or, with --unsafe-fixes, those that move rows too.
  function addFixButtons() {
    for (const finding of ui.report.querySelectorAll('li.finding[data-fix-start]')) {
      const fix = document.createElement('button');
      fix.type = 'button';
      fix.className = 'fix';
      const safe = finding.dataset.fixSafety === 'safe';
      fix.textContent = safe ? 'Fix' : 'Fix, moving rows';
      fix.title = safe ? 'Make this fix: every row stays on its row'
        : 'Make this fix: the rows after it may move';
      finding.append(fix);
    }
    const all = (id, label, unsafe) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.id = id;
      button.textContent = label;
      button.addEventListener('click', () => fixAll(unsafe));
      return button;
    };
    ui.reportActions.replaceChildren(all('fix-safe', 'Fix all safe', false), ' ',
      all('fix-all', 'Fix all, moving rows too', true));
  }

  // The body of one of the tools' HTML documents, made by their own code, in place of the report
  // shown: parsed as a browser parses the file the tool writes, so that the same elements come
  // out. Their styles, the same for every document, the module gives kept to the report.
  function showDocument(html) {
    const parsed = new DOMParser().parseFromString(new TextDecoder().decode(html), 'text/html');
    ui.report.replaceChildren(...[...parsed.body.childNodes].map((node) => document.adoptNode(node)));
    for (const finding of ui.report.querySelectorAll('li.finding')) finding.tabIndex = 0;
  }

  async function showRecords() {
    const { parts, status } = await call('unpack', doc.records, ui.name.value);
    if (updating.again) return;
    showDocument(parts.report);
    ui.messages.textContent = status === 0 ? 'tolvunpack reads every record.' :
      'tolvunpack finds a faulty record: see its page.';
    ui.warnings.textContent = '';
    const edit = document.createElement('button');
    edit.type = 'button';
    edit.id = 'edit-source';
    edit.textContent = 'Edit the page source';
    edit.addEventListener('click', () => {
      load(parts.text, ui.name.value.replace(/\.bin$/, '') + '.txt');
    });
    ui.reportActions.replaceChildren(edit);
  }

  // Line and column of the caret, the column in bytes as tolvcheck counts it.
  function showPosition() {
    const text = ui.source.value;
    const caret = ui.source.selectionStart;
    const lineStart = text.lastIndexOf('\n', caret - 1) + 1;
    let line = 1;
    for (let at = text.indexOf('\n'); at >= 0 && at < caret; at = text.indexOf('\n', at + 1)) ++line;
    const column = byteLength(text.slice(lineStart, caret)) + 1;
    ui.position.textContent = `Line ${line}, column ${column}`;
  }

  function byteLength(text) {
    if (!doc.utf8) return text.length;
    return new TextEncoder().encode(unshown(text)).length;
  }

  // Puts the caret on the byte that a finding names.
  function goTo(line, column) {
    const text = ui.source.value;
    let at = 0;
    for (let l = 1; l < line && at >= 0; ++l) at = text.indexOf('\n', at) + 1;
    if (at < 0) return;
    const lineEnd = text.indexOf('\n', at) < 0 ? text.length : text.indexOf('\n', at);
    let bytes = 0;
    while (at < lineEnd && bytes < column - 1) {
      const character = String.fromCodePoint(text.codePointAt(at));
      bytes += byteLength(character);
      at += character.length;
    }
    ui.source.focus();
    ui.source.setSelectionRange(at, at);
    const lineHeight = parseFloat(getComputedStyle(ui.source).lineHeight) || 20;
    ui.source.scrollTop = Math.max(0, (line - 3) * lineHeight);
    showPosition();
  }

  // ---- editing ----------------------------------------------------------------------------

  // Where the author typed or pasted a character that stands in for a byte, it is text: the bytes
  // it stood for get a new stand-in, one the text does not hold, everywhere but there. An undo or
  // a redo, and a fix, bring back the document's own. Returns the text so made, its stand-ins, and
  // what to say of them.
  function keepTypedStandIns(text, event) {
    const result = { text, nul: doc.nul, cr: doc.cr, note: '' };
    const typed = !applying && !(event?.inputType ?? '').startsWith('history');
    if (!typed || (!doc.nul && !doc.cr)) return result;
    const old = doc.text;
    let start = 0;
    while (start < old.length && start < text.length && old[start] === text[start]) ++start;
    let end = 0;
    while (end < old.length - start && end < text.length - start &&
           old[old.length - 1 - end] === text[text.length - 1 - end]) ++end;
    const inserted = text.slice(start, text.length - end);
    const hits = [['nul', 'NUL'], ['cr', 'CR']]
      .filter(([key]) => doc[key] && inserted.includes(doc[key]));
    if (hits.length === 0) return result;
    for (const [key] of hits) {
      const other = key === 'nul' ? result.cr : result.nul;
      const fresh = standIn(result.text, '\uf000', other);
      const outside = (part) => part.replaceAll(doc[key], fresh);
      result.text = outside(result.text.slice(0, start)) + inserted +
        outside(result.text.slice(result.text.length - end));
      result[key] = fresh;
    }
    result.note = `${hits.map(([key]) => doc[key]).join(' and ')} typed stays text: the file's ` +
      `${hits.map(([, name]) => name).join(' and ')} bytes show as private characters from here on.`;
    return result;
  }

  function edited(event) {
    const typed = keepTypedStandIns(ui.source.value, event);
    const stored = encode(typed.text, typed);
    if (stored.refused) {
      const caret = Math.max(0, ui.source.selectionStart - (ui.source.value.length - doc.text.length));
      ui.source.value = doc.text;
      ui.source.setSelectionRange(caret, caret);
      say(stored.refused);
      return;
    }
    if (typed.text !== ui.source.value) {
      const caret = ui.source.selectionStart;
      ui.source.value = typed.text;
      ui.source.setSelectionRange(caret, caret);
    }
    doc.nul = typed.nul;
    doc.cr = typed.cr;
    say(typed.note);
    doc.text = typed.text;
    doc.bytes = stored.bytes;
    doc.edited = true;
    clearTimeout(timer);
    timer = setTimeout(update, settle);
  }

  // ---- fixes ------------------------------------------------------------------------------

  // The text that shows `bytes` as the document shows its own: the same encoding, line ends and
  // stand-ins. Null where that text would not give back the same bytes.
  function textOf(bytes) {
    let text = decode(bytes, doc.utf8);
    if (doc.crlf) text = text.replaceAll('\r\n', '\n');
    if ((!doc.cr && text.includes('\r')) || (!doc.nul && text.includes('\0'))) return null;
    text = shown(text);
    const stored = encode(text);
    if (!stored.bytes || stored.bytes.length !== bytes.length) return null;
    return stored.bytes.every((byte, i) => byte === bytes[i]) ? text : null;
  }

  // Makes the document `bytes`, fixed, through the text area's own editing, so that its undo
  // takes the fix back: the text that differs is selected and typed over.
  function applyFixed(bytes, what) {
    const text = textOf(bytes);
    if (ui.source.readOnly || text === null) {
      // Too large to edit here, or no text of this document shows it: kept as bytes, and the
      // editor's undo can't take it back.
      const why = ui.source.readOnly ? 'the source is too large to edit here'
        : 'the fixed source is shown afresh';
      load(bytes, ui.name.value, { handle: doc.handle });
      doc.edited = true;
      say(`${what.replace(/: Ctrl\+Z takes (it|them) back\.$/, '')}. It can't be taken back ` +
          `here, as ${why}: the file you opened is as it was until you save.`);
      return;
    }
    const old = ui.source.value;
    let start = 0;
    while (start < old.length && start < text.length && old[start] === text[start]) ++start;
    let end = 0;
    while (end < old.length - start && end < text.length - start &&
           old[old.length - 1 - end] === text[text.length - 1 - end]) ++end;
    ui.source.focus();
    ui.source.setSelectionRange(start, old.length - end);
    const typed = text.slice(start, text.length - end);
    applying = true;
    try {
      const done = typed === '' ? document.execCommand('delete')
        : document.execCommand('insertText', false, typed);
      if (!done || ui.source.value !== text) {
        ui.source.setRangeText(typed, start, old.length - end, 'end');
        edited();
      }
    } finally {
      applying = false;
    }
    say(what);
  }

  function hexBytes(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    return bytes;
  }

  // The fix of one finding: its bytes [start, end) replaced, in the bytes that the report was
  // made of, and in no others.
  function fixOne(finding) {
    if (doc.reported !== doc.bytes) {
      say('The report is behind your latest edits: press Fix again once it shows them.');
      update();
      return;
    }
    const start = Number(finding.dataset.fixStart);
    const end = Number(finding.dataset.fixEnd);
    const replacement = hexBytes(finding.dataset.fixText ?? '');
    if (!(start <= end && end <= doc.bytes.length)) return;
    const bytes = new Uint8Array(doc.bytes.length - (end - start) + replacement.length);
    bytes.set(doc.bytes.subarray(0, start));
    bytes.set(replacement, start);
    bytes.set(doc.bytes.subarray(end), start + replacement.length);
    applyFixed(bytes, 'Fixed: Ctrl+Z takes it back.');
  }

  async function fixAll(unsafe) {
    const source = doc.bytes;
    try {
      const { parts, status } = await call('fix', source, ui.name.value, { unsafe });
      if (doc.bytes !== source) {
        say('The source changed while its fixes were made: nothing is fixed. Try again.');
        return;
      }
      if (status === 0) {
        say('Nothing to fix.');
        return;
      }
      applyFixed(parts.fixed, `${status} ${status === 1 ? 'fix' : 'fixes'} made, as ` +
        `tolvcheck --fix${unsafe ? ' --unsafe-fixes' : ''} makes them: Ctrl+Z takes them back.`);
    } catch (error) {
      say(`The fixes could not be made: ${error.message}`);
    }
  }

  // ---- files and links --------------------------------------------------------------------

  async function openFile(file, handle = null) {
    if (file.size > largest) {
      say(`${file.name} is ${megabytes(file.size)}: more than the studio can hold ` +
          `(${megabytes(largest)}). Not opened; tolvpack and tolvcheck take files of any size.`);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (/\.bin$/i.test(file.name)) {
      loadRecords(bytes, file.name,
        `${file.name} is a record file: its pages are shown as tolvunpack --html shows them.`);
      return;
    }
    load(bytes, file.name, { handle });
  }

  // The table of forms of one's own that the report and the fixes use, or none.
  function useForms(forms) {
    doc.forms = forms;
    ui.formsName.textContent = forms ? forms.name : '';
  }

  async function openForms(file) {
    if (file.size > 1 << 20) {
      say(`${file.name} is ${megabytes(file.size)}: a table of forms is 1 MB at most. Not used.`);
      return;
    }
    useForms({ bytes: new Uint8Array(await file.arrayBuffer()), name: file.name });
    say(`The fixes write the forms of ${file.name} before Unicode's, as tolvcheck ` +
        `--forms=${file.name} does.`);
    update();
  }

  async function openPicked() {
    if (!window.showOpenFilePicker) {
      ui.open.click();
      return;
    }
    try {
      const [handle] = await window.showOpenFilePicker();
      await openFile(await handle.getFile(), handle);
    } catch (error) {
      if (error.name !== 'AbortError') say(`Could not open the file: ${error.message}`);
    }
  }

  function offer(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // tolvpack's records for the source, under the name tolvpack gives their file.
  async function downloadRecords() {
    if (doc.records) {
      offer(doc.records, ui.name.value);
      return;
    }
    try {
      const { parts } = await call('pack', doc.bytes, ui.name.value);
      offer(parts.records, new TextDecoder().decode(parts.recordsName).split('/').pop());
    } catch (error) {
      say(`The records could not be made: ${error.message}`);
    }
  }

  async function saveSource() {
    const bytes = doc.records ?? doc.bytes;
    try {
      if (doc.handle && doc.handle.createWritable) {
        const writable = await doc.handle.createWritable();
        await writable.write(bytes);
        await writable.close();
        doc.edited = false;
        say(`Saved to ${doc.handle.name}.`);
        return;
      }
      if (window.showSaveFilePicker) {
        const handle = await window.showSaveFilePicker({ suggestedName: ui.name.value });
        const writable = await handle.createWritable();
        await writable.write(bytes);
        await writable.close();
        doc.handle = handle;
        doc.edited = false;
        say(`Saved to ${handle.name}.`);
        return;
      }
    } catch (error) {
      if (error.name === 'AbortError') return;
    }
    offer(bytes, ui.name.value);
    doc.edited = false;
  }

  // base64url (RFC 4648, section 5) without padding.
  function toBase64Url(bytes) {
    return btoa(latin1(bytes)).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
  }

  // The bytes of base64url text, or null where it is none.
  function fromBase64Url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
    const base64 = text.replaceAll('-', '+').replaceAll('_', '/');
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // A link carries what is shown: a page source (#source=), or a record file (#records=), which
  // it opens as such.
  function copyLink() {
    const bytes = doc.records ?? doc.bytes;
    if (bytes.length > linkable) {
      say(`A link holds ${megabytes(linkable)} at most, and this is ${megabytes(bytes.length)}: ` +
          'save it instead.');
      return;
    }
    const base = location.href.split('#')[0];
    // The table of forms goes with a page source, which it fixes.
    const forms = doc.forms && !doc.records ? `&forms=${toBase64Url(doc.forms.bytes)}` : '';
    ui.link.value = `${base}#${doc.records ? 'records' : 'source'}=${toBase64Url(bytes)}${forms}`;
    ui.link.select();
    if (navigator.clipboard) {
      navigator.clipboard.writeText(ui.link.value).then(
        () => say('The link is copied.'), () => say('The link is in the field: copy it from there.'));
    }
  }

  // Opens what the address's link carries: true where it carries something, read or not.
  function openLinked() {
    const match = /^#(source|records)=([^&]*)(?:&forms=(.*))?$/s.exec(location.hash);
    if (!match) return false;
    const bytes = fromBase64Url(match[2]);
    const forms = match[3] === undefined ? null : fromBase64Url(match[3]);
    useForms(forms && forms.length > 0 ? { bytes: forms, name: 'forms of the link' } : null);
    if (!bytes) {
      load(new Uint8Array(0), 'pages.txt',
        { note: 'The link holds no page source that can be read: the studio starts empty.' });
      return true;
    }
    if (match[1] === 'records') {
      loadRecords(bytes, 'pages.bin', 'The link holds a record file: its pages are shown as ' +
        'tolvunpack --html shows them.');
    } else {
      load(bytes, 'pages.txt');
    }
    return true;
  }

  // ---- start ------------------------------------------------------------------------------

  // The bundled example, examples/pages.txt, put here when the page is made.
  const example = /*{{EXAMPLE}}*/ '';

  ui.source.addEventListener('input', edited);
  for (const event of ['keyup', 'click', 'select', 'focus']) {
    ui.source.addEventListener(event, showPosition);
  }
  document.addEventListener('selectionchange', () => {
    if (document.activeElement === ui.source) showPosition();
  });
  ui.name.addEventListener('change', update);
  ui.openButton.addEventListener('click', openPicked);
  ui.open.addEventListener('change', () => {
    if (ui.open.files.length > 0) openFile(ui.open.files[0]);
    ui.open.value = '';
  });
  ui.formsButton.addEventListener('click', () => ui.forms.click());
  ui.forms.addEventListener('change', () => {
    if (ui.forms.files.length > 0) openForms(ui.forms.files[0]);
    ui.forms.value = '';
  });
  ui.download.addEventListener('click', downloadRecords);
  ui.save.addEventListener('click', saveSource);
  ui.copyLink.addEventListener('click', copyLink);
  const activate = (event) => {
    const finding = event.target.closest('li.finding');
    if (!finding) return;
    if (event.target.closest('button.fix')) {
      if (event.type === 'click') fixOne(finding);
      return;  // a key on the button clicks it
    }
    if (event.type === 'keydown' && event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    goTo(Number(finding.dataset.line), Number(finding.dataset.column));
  };
  ui.report.addEventListener('click', activate);
  ui.report.addEventListener('keydown', activate);
  // The report's links to its pages scroll the report, and leave the page's address, which may
  // carry the source, as it is.
  ui.report.addEventListener('click', (event) => {
    const link = event.target.closest('a[href^="#"]');
    if (!link) return;
    event.preventDefault();
    const target = document.getElementById(decodeURIComponent(link.getAttribute('href').slice(1)));
    if (target && ui.report.contains(target)) target.scrollIntoView({ block: 'start' });
  });
  // A link opened in this tab after it: what it carries replaces what is shown, where nothing
  // unsaved would be lost, or the author says so.
  window.addEventListener('hashchange', (event) => {
    const unsaved = doc.edited && !doc.records;
    if (unsaved && !window.confirm('Open the page source of the link, in place of your ' +
                                   'unsaved edits?')) {
      history.replaceState(null, '', event.oldURL);
      say('The link is not opened: your edits are kept. Save them, then open it again.');
      return;
    }
    openLinked();
  });

  startWorker().catch((error) => say(`The studio could not start: ${error.message}`));
  if (!openLinked()) load(new TextEncoder().encode(example), 'pages.txt');
})();
