// The studio as an author meets it, in headless Chromium, against the native tools of the same
// commit: for a table of page sources, typed with real key input or opened as files, the report
// is tolvcheck --html's markup, the messages are tolvpack's, and the .bin it saves is tolvpack's,
// byte for byte; a link carries the source; a record file shows as tolvunpack --html shows it;
// the page makes no network request, and hostile sources, by link and by file, run nothing.
// Prints the studio's size, its load time and the time from the last key to the updated report
// for a source of 100 KB.
//
//   node studio_test.mjs STUDIO CHECKED_STUDIO TOLVPACK TOLVCHECK EXAMPLE
// STUDIO is build-web/tolv-studio.html, CHECKED_STUDIO the same with emscripten's checks of every
// memory access. Exits 77 (skipped) where the studio is not built or Chromium or puppeteer-core
// is not installed.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [studioPath, checkedPath, tolvpack, tolvcheck, examplePath] = process.argv.slice(2);
const tolvunpack = join(dirname(tolvpack), 'tolvunpack');
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((path) => existsSync(path));
if (!chromium) {
  console.log('skipped: Chromium is not installed');
  process.exit(77);
}
for (const path of [studioPath, checkedPath]) {
  if (!existsSync(path)) {
    console.log(`skipped: ${path} is not built (see the README's studio build)`);
    process.exit(77);
  }
}
let puppeteer;
try {
  ({ default: puppeteer } = await import('puppeteer-core'));
} catch {
  console.log('skipped: puppeteer-core is not installed (npm ci in tests/studio)');
  process.exit(77);
}

const scratch = mkdtempSync(join(tmpdir(), 'tolv-studio-'));
const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

// ---- the native tools --------------------------------------------------------------------

// What the tools of this commit make of `bytes` as a file called `name`.
function native(name, bytes) {
  const dir = mkdtempSync(join(scratch, 'native-'));
  writeFileSync(join(dir, name), bytes);
  const packed = spawnSync(tolvpack, [name], { cwd: dir, maxBuffer: 1 << 28 });
  const report = spawnSync(tolvcheck, ['--html', name], { cwd: dir, maxBuffer: 1 << 28 });
  const output = join(dir, name.replace(/\.[^./]*$/, '') + '.bin');
  return {
    messages: packed.stdout,
    records: existsSync(output) ? readFileSync(output) : Buffer.alloc(0),
    report: report.stdout.toString('utf8'),
  };
}

// ---- the page ----------------------------------------------------------------------------

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

async function openStudio(path, hash = '') {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  page.requests = [];
  page.errors = [];
  page.dialogs = 0;
  page.on('request', (request) => page.requests.push(request.url()));
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
  });
  page.on('dialog', async (dialog) => {
    ++page.dialogs;
    await dialog.dismiss();
  });
  const downloads = mkdtempSync(join(scratch, 'downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  page.downloads = downloads;
  const started = Date.now();
  await page.goto(pathToFileURL(path).href + hash);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  page.loadTime = Date.now() - started;
  return page;
}

async function updates(page) {
  return page.$eval('body', (body) => Number(body.dataset.updates ?? 0));
}

async function settled(page, before) {
  await page.waitForFunction((n) => Number(document.body.dataset.updates ?? 0) > n,
    { timeout: 20000 }, before);
}

async function openFile(page, name, bytes) {
  const path = join(mkdtempSync(join(scratch, 'open-')), name);
  writeFileSync(path, bytes);
  const before = await updates(page);
  const input = await page.$('#open');
  await input.uploadFile(path);
  await settled(page, before);
}

async function typeSource(page, text) {
  await page.focus('#source');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Delete');
  const before = await updates(page);
  await page.keyboard.type(text);
  await settled(page, before);
  await new Promise((resolve) => setTimeout(resolve, 150));  // the last key's update
}

// The report's markup as the page holds it, and the native report's as the same browser parses
// it, with what the studio adds to let a keyboard reach the findings taken out.
async function reports(page, nativeHtml) {
  return page.evaluate((html) => {
    const parsed = new DOMParser().parseFromString(html, 'text/html');
    const shown = document.getElementById('report').cloneNode(true);
    for (const finding of shown.querySelectorAll('[tabindex]')) finding.removeAttribute('tabindex');
    return { shown: shown.innerHTML, native: parsed.body.innerHTML };
  }, nativeHtml);
}

function decodeAs(bytes, utf8) {
  return utf8 ? new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes) : Buffer.from(bytes).toString('latin1');
}

function isUtf8(bytes) {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

async function download(page, button, name) {
  const path = join(page.downloads, name);
  rmSync(path, { force: true });
  await page.click(button);
  for (let waited = 0; waited < 10000; waited += 50) {
    if (existsSync(path) && !readdirSync(page.downloads).some((f) => f.endsWith('.crdownload'))) {
      return readFileSync(path);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
}

// ---- the table ---------------------------------------------------------------------------

const rows = (count, row = '') => (row + '\n').repeat(count);
const cases = [
  { name: 'example', how: 'file', bytes: readFileSync(examplePath) },
  { name: 'typed', how: 'typed', text: 'P100 News index\n  AB\nK\n`\nP200 Weather\n Sunny\n' },
  { name: 'empty', how: 'file', bytes: Buffer.alloc(0) },
  { name: 'crlf', how: 'file', bytes: Buffer.from('P1 News\r\n  AB\r\nK\r\n`\r\nP2\r\nrow\r\n') },
  { name: 'nul_and_control_bytes', how: 'file', bytes: Buffer.from('P1\nA\0B\x01\x7f\tC\n\rD\r\n`\nP2\nx\0\n', 'latin1') },
  { name: 'not_utf8', how: 'file', bytes: Buffer.from('P1\nCaf\xe9 cr\xe8me\n\x80\xff\n`\nP2\nok\n', 'latin1') },
  { name: 'utf8', how: 'file', bytes: Buffer.from('P1\nCafé — open\n`\nP2\nok\n', 'utf8') },
  { name: 'lines_past_41_bytes', how: 'typed', text: 'P1 ' + 'a'.repeat(50) + '\n' + 'x'.repeat(45) + 'yz\n' },
  { name: 'pages_past_24_rows', how: 'typed', text: 'A\n' + rows(24, 'r') + 'extra\nmore\n`\nB\nrow\n' },
  { name: 'untitled_page', how: 'typed', text: '\n  AB  CD\nrow1\n`\n\n\n`\nK\nM\n' },
  { name: 'byte_order_mark', how: 'file', bytes: Buffer.from('\ufeffP1\nrow\n', 'utf8') },
  { name: 'binary_garbage', how: 'file', bytes: garbage(20000) },
];

// `size` bytes of every value, the same on every run.
function garbage(size) {
  const bytes = Buffer.alloc(size);
  let state = 12345;
  for (let i = 0; i < size; ++i) {
    state = (state * 1103515245 + 12345) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

const checked = await openStudio(checkedPath);
for (const c of cases) {
  const bytes = c.how === 'typed' ? Buffer.from(c.text, 'utf8') : c.bytes;
  const name = `${c.name}.txt`;
  await checked.$eval('#name', (input, value) => {
    input.value = value;
    input.dispatchEvent(new Event('change'));
  }, name);
  if (c.how === 'typed') {
    await typeSource(checked, c.text);
  } else {
    await openFile(checked, name, bytes);
  }
  const want = native(name, bytes);
  const { shown, native: nativeReport } = await reports(checked, want.report);
  check(shown === nativeReport, `${c.name}: the report is not tolvcheck --html's`);
  const messages = await checked.$eval('#messages', (pre) => pre.textContent);
  check(messages === decodeAs(want.messages, isUtf8(bytes)), `${c.name}: the messages are not tolvpack's: ${JSON.stringify(messages)}`);
  const records = await download(checked, '#download', `${c.name}.bin`);
  check(records !== null && Buffer.compare(records, want.records) === 0, `${c.name}: the .bin is not tolvpack's`);
  // The source saved as a download (a headless browser has no file to write back to) is its
  // bytes, untouched by the text area.
  if (c.how === 'file') {
    await checked.evaluate(() => {
      delete window.showSaveFilePicker;
      window.showSaveFilePicker = undefined;
    });
    const saved = await download(checked, '#save', name);
    check(saved !== null && Buffer.compare(saved, bytes) === 0, `${c.name}: the saved source is not its bytes`);
  }
}
check(checked.errors.length === 0, `errors on the page: ${checked.errors.join('; ')}`);

// ---- a file too large to edit -----------------------------------------------------------

{
  const page = await openStudio(studioPath);
  const example = readFileSync(examplePath);
  const huge = Buffer.concat(Array.from({ length: Math.ceil((24 << 20) / example.length) },
    () => Buffer.concat([example, Buffer.from('`\n')])));
  await openFile(page, 'huge.txt', huge);
  const note = await page.$eval('#note', (n) => n.textContent);
  check(/huge\.txt is 2\d\.\d MB: too large to edit here/.test(note), `a file of 24 MB: ${note}`);
  check(await page.$eval('#source', (t) => t.readOnly && t.value === ''), 'a file of 24 MB is in the editor');
  check(await page.$$eval('#report section.page', (s) => s.length) > 0, 'a file of 24 MB shows no pages');
  const records = await download(page, '#download', 'huge.bin');
  check(records && Buffer.compare(records, native('huge.txt', huge).records) === 0,
    `a file of 24 MB does not pack as tolvpack packs it: ${records?.length} bytes`);
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
  await page.close();
}

// ---- an edit keeps the file's conventions ------------------------------------------------

{
  const page = await openStudio(checkedPath);
  await openFile(page, 'crlf.txt', Buffer.from('P1\r\nAB\r\nC\rD\r\n', 'latin1'));
  const shown = await page.$eval('#source', (t) => t.value);
  check(shown === 'P1\nAB\nC\u240dD\n', `CR LF and a lone CR show as ${JSON.stringify(shown)}`);
  await page.focus('#source');
  await page.keyboard.press('End');
  const before = await updates(page);
  await page.keyboard.type('x\ny');
  await settled(page, before);
  await new Promise((resolve) => setTimeout(resolve, 150));
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  const saved = await download(page, '#save', 'crlf.txt');
  check(saved && saved.toString('latin1') === 'P1x\r\ny\r\nAB\r\nC\rD\r\n',
    `an edit of a CR LF file saves ${saved && JSON.stringify(saved.toString('latin1'))}`);

  await openFile(page, 'latin.txt', Buffer.from('P1\nCaf\xe9\n', 'latin1'));
  await page.focus('#source');
  await page.keyboard.press('End');
  await page.keyboard.type('€');
  const note = await page.$eval('#note', (n) => n.textContent);
  check(/can't be stored in this Latin-1 file/.test(note), `a euro sign in a Latin-1 file: ${note}`);
  const kept = await page.$eval('#source', (t) => t.value);
  check(!kept.includes('€'), 'the euro sign was taken into a Latin-1 file');
  await page.close();
}

// ---- findings take the caret to their place ----------------------------------------------

{
  const page = await openStudio(checkedPath);
  await typeSource(page, 'Q\n' + 'x'.repeat(39) + 'yz\nCafé\t!\n');
  // long-row 2:40, split-line 2:42, high-byte 3:4 (the first byte of é), control-char 3:6
  const findings = await page.$$('#report li.finding');
  check(findings.length === 4, `${findings.length} findings, not 4`);
  await findings[3].focus();
  await page.keyboard.press('Enter');
  const position = await page.$eval('#position', (p) => p.textContent);
  check(position === 'Line 3, column 6', `a finding at 3:6 puts the caret at ${position}`);
  await page.close();
}

// ---- links -------------------------------------------------------------------------------

{
  const page = await openStudio(checkedPath);
  const bytes = Buffer.from('P1\nA\0B\r\xff\n`\nP2\n<b>\n', 'latin1');
  await openFile(page, 'pages.txt', bytes);
  await page.click('#copy-link');
  const link = await page.$eval('#link', (input) => input.value);
  const fragment = link.slice(link.indexOf('#'));
  check(fragment === '#source=' + bytes.toString('base64url'), `the link's fragment is ${fragment}`);
  const again = await openStudio(checkedPath, fragment);
  await again.evaluate(() => { window.showSaveFilePicker = undefined; });
  const saved = await download(again, '#save', 'pages.txt');
  check(saved && Buffer.compare(saved, bytes) === 0, 'the link does not carry the bytes');
  await again.click('#report nav.contents a');
  check(await again.evaluate(() => location.hash) === fragment, 'a link in the report changed the address');
  const records = await download(again, '#download', 'pages.bin');
  check(records && Buffer.compare(records, native('pages.txt', bytes).records) === 0,
    'the link\'s source does not pack as tolvpack packs it');
  await page.close();
  await again.close();
}

// ---- record files ------------------------------------------------------------------------

{
  const page = await openStudio(checkedPath);
  const good = native('pages.txt', readFileSync(examplePath)).records;
  // records start at 0, 270 and 497: a faulty one goes in before the third, which is read on
  const faulty = Buffer.concat([good.subarray(0, 497), Buffer.from([5, 0, 0xd1, 0x80, 0xff]),
    good.subarray(497)]);
  await openFile(page, 'faulty.bin', faulty);
  const sections = await page.$$eval('#report section.page:not(.faulty)', (s) => s.length);
  let pages = 0;
  for (let at = 0; at < good.length; at += good[at] | (good[at + 1] << 8)) ++pages;
  check(sections === pages, `${sections} good pages shown, not ${pages}`);
  const fault = await page.$eval('#report section.faulty p.fault', (p) => p.textContent)
    .catch(() => '');
  check(fault.includes('offset 497 is faulty: skip of 0 (0x80)'), `the fault reads: ${fault}`);
  const dir = mkdtempSync(join(scratch, 'records-'));
  writeFileSync(join(dir, 'faulty.bin'), faulty);
  const unpacked = spawnSync(tolvunpack, ['--html', 'faulty.bin'], { cwd: dir }).stdout.toString('utf8');
  const { shown, native: nativeReport } = await reports(page, unpacked);
  check(shown === nativeReport, 'a record file\'s report is not tolvunpack --html\'s');
  const before = await updates(page);
  await page.click('#edit-source');
  await settled(page, before);
  const text = await page.$eval('#source', (t) => t.value);
  check(text.startsWith('P100\nTOLVY NEWS'), 'the record file\'s page source is not in the editor');
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
  await page.close();
}

// ---- hostile sources ---------------------------------------------------------------------

const hostile = [
  '<script>window.pwned = 1</script>\n<script>window.pwned = 2</script>\n',
  'P1\n<img src=x onerror="window.pwned=3">\n',
  'P<svg/onload=window.pwned=4>\n<iframe src="javascript:window.pwned=5">\n',
  'P1\n"><a href="javascript:window.pwned=6">x</a>\n</pre><script>window.pwned=7</script>\n',
  '</title><script>window.pwned=8</script>\n<style>body{display:none}</style>\n',
];
for (const [index, text] of hostile.entries()) {
  const bytes = Buffer.from(text, 'utf8');
  const byLink = await openStudio(checkedPath, '#source=' + bytes.toString('base64url'));
  const byFile = await openStudio(checkedPath);
  await openFile(byFile, `hostile${index}.txt`, bytes);
  for (const page of [byLink, byFile]) {
    await new Promise((resolve) => setTimeout(resolve, 200));
    const state = await page.evaluate(() => ({
      pwned: window.pwned,
      elements: document.querySelectorAll('#report script, #report img, #report svg, #report iframe, #report a[href^="javascript"], #report style').length,
      grids: [...document.querySelectorAll('#report pre.grid')].map((g) => g.textContent).join(''),
    }));
    check(state.pwned === undefined, `hostile source ${index} ran (${state.pwned})`);
    check(state.elements === 0, `hostile source ${index} made elements in the report`);
    check(page.dialogs === 0, `hostile source ${index} opened a dialog`);
    check(state.grids.includes('<') || bytes.length === 0, `hostile source ${index} is not shown as text`);
    await page.close();
  }
}

// ---- the release page: no network, its size, its speed ----------------------------------

{
  const page = await openStudio(studioPath);
  const clipped = await page.$$eval('#report pre.grid', (grids) =>
    grids.filter((grid) => grid.scrollWidth > grid.clientWidth).length);
  check(clipped === 0, `${clipped} grids of the example are cut short at the right`);
  const size = statSync(studioPath).size;
  check(size <= 1 << 20, `the studio is ${size} bytes`);
  // A source of 100 KB, then one key at its end.
  const big = Buffer.from(execFileSync('bash', ['-c', `for i in $(seq 60); do cat '${examplePath}'; echo '\`'; done`]));
  await openFile(page, 'big.txt', big.subarray(0, 100 * 1024));
  await page.focus('#source');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  const before = await updates(page);
  const pressed = Date.now();
  await page.keyboard.type('Z');
  await settled(page, before);
  const keyToReport = Date.now() - pressed;  // printed, not judged: this machine is shared
  const other = page.requests.filter((url) => url !== pathToFileURL(studioPath).href);
  check(other.length === 0, `the page made requests: ${other.join(', ')}`);
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
  console.log(`studio: ${size} bytes; ready ${page.loadTime} ms after it was opened; ` +
    `report of 100 KB ${keyToReport} ms after the last key`);
  await page.close();
}

await browser.close();
rmSync(scratch, { recursive: true, force: true });
if (failures.length > 0) {
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  process.exit(1);
}
console.log(`studio: ${cases.length} sources and every check passed`);
