// The studio's page: the author's bytes, kept exactly, shown for editing, and after every edit
// packed, checked and reported by the project's own code (createStudio(), the WebAssembly
// module), as tolvpack, tolvcheck --html and tolvunpack would for the same bytes.
'use strict';

(() => {
  // The parts of an output, by name, as the module numbers them (studio.cpp), once it is ready.
  const Part = {};

  // Sources up to this size are reported as they are typed; a larger one is reported up to a
  // line at about this size, and one larger than `editable` is kept but not shown for editing.
  const reported = 4 << 20;
  const editable = 8 << 20;
  // How long after the last keystroke the source is packed again, in milliseconds.
  const settle = 40;

  const $ = (id) => document.getElementById(id);
  const ui = {
    name: $('name'), openButton: $('open-button'), open: $('open'), download: $('download'),
    save: $('save'), copyLink: $('copy-link'), link: $('link'), source: $('source'),
    position: $('position'), encoding: $('encoding'), note: $('note'), messages: $('messages'),
    warnings: $('warnings'), report: $('report'), reportActions: $('report-actions'),
    reportStyle: $('report-style'),
  };

  // The document: its bytes are the truth. Typed text is stored as UTF-8; a file that is not
  // UTF-8 is edited one character per byte (Latin-1). Lines that all end in CR LF show as lines
  // and are written back with CR LF; a CR alone and a NUL show as stand-ins that are written back
  // as the bytes.
  const doc = {
    bytes: new Uint8Array(0),
    utf8: true,
    crlf: false,
    nul: '\u2400',  // SYMBOL FOR NULL, unless the text holds it
    cr: '\u240d',   // SYMBOL FOR CARRIAGE RETURN, likewise
    text: '',       // as the text area shows it
    handle: null,   // the file it was opened from, where the browser can write there
    records: null,  // a record file shown as such, rather than a page source
  };

  let studio = null;  // the module, once it is ready
  let timer = 0;
  let updates = 0;    // told on the body, for whoever waits for the page to settle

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

  // A character for a byte that a text area can't show as itself, one that the text does not
  // hold already.
  function standIn(text, preferred, spare) {
    return text.includes(preferred) ? spare : preferred;
  }

  function load(bytes, name, handle = null) {
    doc.bytes = bytes;
    doc.utf8 = isUtf8(bytes);
    doc.crlf = endsInCrLf(bytes);
    doc.handle = handle;
    doc.records = null;
    let text = decode(bytes, doc.utf8);
    doc.nul = standIn(text, '\u2400', '\uf000');
    doc.cr = standIn(text, '\u240d', '\uf00d');
    if (doc.crlf) text = text.replaceAll('\r\n', '\n');
    doc.text = text.replaceAll('\r', doc.cr).replaceAll('\0', doc.nul);
    ui.name.value = name;
    ui.encoding.textContent = `${doc.utf8 ? 'UTF-8' : 'Latin-1'}${doc.crlf ? ', CR LF' : ''}`;
    if (bytes.length > editable) {
      ui.source.value = '';
      ui.source.readOnly = true;
      say(`${name} is ${megabytes(bytes.length)}: too large to edit here. Its bytes are kept as ` +
          'they are: Save .bin packs all of them, and the report shows the pages of its first ' +
          `${megabytes(reported)}.`);
    } else {
      ui.source.readOnly = false;
      ui.source.value = doc.text;
      say('');
    }
    ui.source.setSelectionRange(0, 0);
    showPosition();
    update();
  }

  // The bytes of `text` as the document stores them, or null with the reason where a character
  // can't be stored in its encoding.
  function encode(text) {
    let raw = text.replaceAll(doc.nul, '\0').replaceAll(doc.cr, '\r');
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

  // ---- the module -------------------------------------------------------------------------

  // Runs `call(pointer, size, name)` on copies of `bytes` and `name` in the module's memory, and
  // reads out the parts of the output it gives.
  function run(bytes, name, call) {
    const data = studio._malloc(Math.max(bytes.length, 1));
    const nameSize = studio.lengthBytesUTF8(name) + 1;
    const namePointer = studio._malloc(nameSize);
    studio.HEAPU8.set(bytes, data);
    studio.stringToUTF8(name, namePointer, nameSize);
    const output = call(data, bytes.length, namePointer);
    const parts = [];
    for (let part = 0; part < studio._studio_part_count(); ++part) {
      const at = studio._studio_part(output, part);
      parts.push(studio.HEAPU8.slice(at, at + studio._studio_part_size(output, part)));
    }
    const status = studio._studio_status(output);
    studio._studio_release(output);
    studio._free(namePointer);
    studio._free(data);
    return { parts, status };
  }

  function pack(bytes, withReport) {
    return run(bytes, ui.name.value, (data, size, name) =>
      studio._studio_pack(data, size, name, withReport ? 1 : 0)).parts;
  }

  // The first bytes of a large source, up to a line end: what its report shows.
  function head(bytes) {
    if (bytes.length <= reported) return bytes;
    const end = bytes.lastIndexOf(10, reported);
    return bytes.subarray(0, end < 0 ? reported : end + 1);
  }

  // ---- what the page shows ----------------------------------------------------------------

  function update() {
    if (!studio) return;
    if (doc.records) {
      showRecords();
    } else {
      const whole = doc.bytes.length <= reported;
      const parts = pack(doc.bytes, whole);
      ui.messages.textContent = decode(parts[Part.messages], doc.utf8);
      ui.warnings.textContent = decode(parts[Part.warnings], doc.utf8);
      const report = whole ? parts[Part.report] : pack(head(doc.bytes), true)[Part.report];
      showDocument(report);
      ui.reportActions.replaceChildren();
    }
    document.body.dataset.updates = String(++updates);
  }

  // The body of one of the tools' HTML documents, made by their own code, in place of the report
  // shown: parsed as a browser parses the file the tool writes, so that the same elements come
  // out. Their styles, the same for every document, the module gives kept to the report.
  function showDocument(html) {
    const parsed = new DOMParser().parseFromString(new TextDecoder().decode(html), 'text/html');
    ui.report.replaceChildren(...[...parsed.body.childNodes].map((node) => document.adoptNode(node)));
    for (const finding of ui.report.querySelectorAll('li.finding')) finding.tabIndex = 0;
  }

  function showRecords() {
    const { parts, status } = run(doc.records, ui.name.value, (data, size, name) =>
      studio._studio_unpack(data, size, name));
    showDocument(parts[Part.report]);
    ui.messages.textContent = status === 0 ? 'tolvunpack reads every record.' :
      'tolvunpack stops at a faulty record: see the end of the pages.';
    ui.warnings.textContent = '';
    const edit = document.createElement('button');
    edit.type = 'button';
    edit.id = 'edit-source';
    edit.textContent = 'Edit the page source';
    edit.addEventListener('click', () => {
      const text = parts[Part.text];
      load(text, ui.name.value.replace(/\.bin$/, '') + '.txt');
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
    const raw = text.replaceAll(doc.nul, '\0').replaceAll(doc.cr, '\r');
    return new TextEncoder().encode(raw).length;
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

  function edited() {
    const text = ui.source.value;
    const stored = encode(text);
    if (stored.refused) {
      const caret = Math.max(0, ui.source.selectionStart - (text.length - doc.text.length));
      ui.source.value = doc.text;
      ui.source.setSelectionRange(caret, caret);
      say(stored.refused);
      return;
    }
    say('');
    doc.text = text;
    doc.bytes = stored.bytes;
    clearTimeout(timer);
    timer = setTimeout(update, settle);
  }

  // ---- files and links --------------------------------------------------------------------

  async function openFile(file, handle = null) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (/\.bin$/i.test(file.name)) {
      doc.records = bytes;
      doc.handle = null;
      ui.name.value = file.name;
      ui.encoding.textContent = 'page records';
      say(`${file.name} is a record file: its pages are shown as tolvunpack --html shows them.`);
      update();
      return;
    }
    load(bytes, file.name, handle);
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
  function downloadRecords() {
    if (!studio) return;
    if (doc.records) {
      offer(doc.records, ui.name.value);
      return;
    }
    const parts = pack(doc.bytes, false);
    const name = new TextDecoder().decode(parts[Part.recordsName]).split('/').pop();
    offer(parts[Part.records], name);
  }

  async function saveSource() {
    const bytes = doc.records ?? doc.bytes;
    try {
      if (doc.handle && doc.handle.createWritable) {
        const writable = await doc.handle.createWritable();
        await writable.write(bytes);
        await writable.close();
        say(`Saved to ${doc.handle.name}.`);
        return;
      }
      if (window.showSaveFilePicker) {
        const handle = await window.showSaveFilePicker({ suggestedName: ui.name.value });
        const writable = await handle.createWritable();
        await writable.write(bytes);
        await writable.close();
        doc.handle = handle;
        say(`Saved to ${handle.name}.`);
        return;
      }
    } catch (error) {
      if (error.name === 'AbortError') return;
    }
    offer(bytes, ui.name.value);
  }

  // base64url (RFC 4648, section 5) without padding.
  function toBase64Url(bytes) {
    return btoa(latin1(bytes)).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
  }

  function fromBase64Url(text) {
    const base64 = text.replaceAll('-', '+').replaceAll('_', '/');
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function copyLink() {
    const base = location.href.split('#')[0];
    ui.link.value = `${base}#source=${toBase64Url(doc.records ?? doc.bytes)}`;
    ui.link.select();
    if (navigator.clipboard) {
      navigator.clipboard.writeText(ui.link.value).then(
        () => say('The link is copied.'), () => say('The link is in the field: copy it from there.'));
    }
  }

  // The source a link carries, or null.
  function linkedSource() {
    const match = /(?:^#|&)source=([A-Za-z0-9_-]*)/.exec(location.hash);
    if (!match) return null;
    try {
      return fromBase64Url(match[1]);
    } catch {
      say('The link holds no page source that can be read: it starts empty.');
      return null;
    }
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
  ui.download.addEventListener('click', downloadRecords);
  ui.save.addEventListener('click', saveSource);
  ui.copyLink.addEventListener('click', copyLink);
  const activate = (event) => {
    const finding = event.target.closest('li.finding');
    if (!finding) return;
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

  load(linkedSource() ?? new TextEncoder().encode(example), 'pages.txt');
  createStudio().then((module) => {
    studio = module;
    for (let part = 0; part < studio._studio_part_count(); ++part) {
      Part[studio.UTF8ToString(studio._studio_part_name(part))] = part;
    }
    ui.reportStyle.textContent = studio.UTF8ToString(studio._studio_styles());
    update();
    document.body.dataset.ready = 'true';
    ui.source.focus();
  }, (error) => say(`The studio could not start: ${error}`));
})();
