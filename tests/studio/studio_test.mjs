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
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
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

// What tolvcheck --fix of this commit writes for `bytes`, with `args` before the file's name.
function nativeFix(bytes, args = []) {
  const dir = mkdtempSync(join(scratch, 'fix-'));
  writeFileSync(join(dir, 'source.txt'), bytes);
  spawnSync(tolvcheck, ['--fix', ...args, 'source.txt'], { cwd: dir });
  return readFileSync(join(dir, 'source.txt'));
}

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
// it, with what the studio adds to let a keyboard reach the findings and to fix them taken out. The studio shows
// the first 100 pages, each with its first 100 findings and dropped rows, and counts the rest:
// where the native report holds more, each is cut to what the studio shows, and the counts of
// what it leaves out are taken out of both.
const shownPages = 100;
const shownPerPage = 100;
async function reports(page, nativeHtml) {
  return page.evaluate((html, pages, perPage) => {
    const parsed = new DOMParser().parseFromString(html, 'text/html');
    const shown = document.getElementById('report').cloneNode(true);
    for (const finding of shown.querySelectorAll('[tabindex]')) finding.removeAttribute('tabindex');
    shown.querySelectorAll('button.fix').forEach((button) => button.remove());
    const cut = (root) => {
      [...root.querySelectorAll('main > section.page')].slice(pages).forEach((s) => s.remove());
      [...root.querySelectorAll('nav.contents li')].slice(pages).forEach((li) => li.remove());
      // A finding's notes follow it, and go with it.
      for (const list of root.querySelectorAll('ul.findings')) {
        let findings = 0;
        for (const li of [...list.children]) {
          findings += li.matches('li.finding');
          if (findings > perPage && !li.matches('li.more')) li.remove();
        }
      }
      for (const rows of root.querySelectorAll('div.dropped pre')) {
        rows.textContent = rows.textContent.split('\n').slice(0, perPage).join('\n') + '\n';
      }
      for (const table of root.querySelectorAll('section.summary td:last-child')) {
        [...table.querySelectorAll('a')].slice(perPage).forEach((a) => a.remove());
        table.textContent = [...table.querySelectorAll('a')].map((a) => a.textContent).join(' ');
      }
      root.querySelectorAll('li.more, p.more').forEach((more) => more.remove());
    };
    const native = parsed.body;
    const overflows = native.querySelectorAll('main > section.page').length > pages ||
      [...native.querySelectorAll('ul.findings')].some((l) => l.children.length > perPage) ||
      native.querySelector('li.more, p.more') !== null;
    if (overflows) {
      cut(native);
      cut(shown);
    }
    return { shown: shown.innerHTML, native: native.innerHTML };
  }, nativeHtml, shownPages, shownPerPage);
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

// ---- a source's bytes survive an edit and its undo ---------------------------------------

// Each holds a character that the studio could take to stand for a NUL or a CR, and those bytes.
const standIns = [
  { name: 'private_f000', bytes: Buffer.concat([Buffer.from('P1\nA\uf000B', 'utf8'), Buffer.from([0]), Buffer.from('C\n')]) },
  { name: 'symbol_for_null', bytes: Buffer.concat([Buffer.from('P1\nA\u2400B\uf000', 'utf8'), Buffer.from([0]), Buffer.from('C\n')]) },
  { name: 'symbol_for_cr', bytes: Buffer.from('P1\nA\u240dB\uf00dC\rD\n', 'utf8') },
  { name: 'latin1', bytes: Buffer.from('P1\nCaf\xe9\0D\rE\n', 'latin1') },
];
{
  const page = await openStudio(checkedPath);
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  for (const c of standIns) {
    for (const how of ['delete', 'undo']) {
      await openFile(page, `${c.name}.txt`, c.bytes);
      await page.focus('#source');
      await page.keyboard.down('Control');
      await page.keyboard.press('End');
      await page.keyboard.up('Control');
      const before = await updates(page);
      await page.keyboard.type('k');
      if (how === 'delete') {
        await page.keyboard.press('Backspace');
      } else {
        await page.keyboard.down('Control');
        await page.keyboard.press('z');
        await page.keyboard.up('Control');
      }
      await settled(page, before);
      await new Promise((resolve) => setTimeout(resolve, 150));
      const saved = await download(page, '#save', `${c.name}.txt`);
      check(saved && Buffer.compare(saved, c.bytes) === 0,
        `${c.name}: a key and its ${how} save ${saved && JSON.stringify(saved.toString('latin1'))}`);
    }
  }
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
  await page.close();
}

// ---- fixes -------------------------------------------------------------------------------

// Fix all safe and Fix all, moving rows too, give the bytes that tolvcheck --fix gives, with
// --unsafe-fixes for the second, through the editor's own undo: Ctrl+Z gives the source back. A
// finding's own Fix button, reached by the keyboard, makes its fix alone.
const fixable = [
  { name: 'utf8_tab_cr_long_row', bytes: Buffer.from('P1 Caf\u00e9\nA\tb 8\u00b0C\nQ\rR\n' +
      'word '.repeat(10) + '\n`\nP2\n\u201cq\u201d \u2603\n', 'utf8') },
  { name: 'latin1_nul', bytes: Buffer.from('P1\nCaf\xe9\0D\rE\n\xff\n', 'latin1') },
  { name: 'crlf_long_row', bytes: Buffer.from('P1\r\n' + 'word '.repeat(10) + '\r\nA\tB\r\n', 'latin1') },
  { name: 'cr_line_ends', bytes: Buffer.from('P1 Title\rRow\tone\r`\rP2\rX\r', 'latin1') },
];
{
  const page = await openStudio(checkedPath);
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  const sourceSaved = (name) => download(page, '#save', name);
  const pressed = async (button) => {
    const before = await updates(page);
    await page.click(button);
    await settled(page, before);
  };
  const undo = async () => {
    const before = await updates(page);
    await page.focus('#source');
    await page.keyboard.down('Control');
    await page.keyboard.press('z');
    await page.keyboard.up('Control');
    await settled(page, before);
  };
  for (const c of fixable) {
    const name = `${c.name}.txt`;
    await openFile(page, name, c.bytes);
    for (const [button, args] of [['#fix-safe', []], ['#fix-all', ['--unsafe-fixes']]]) {
      const want = nativeFix(c.bytes, args);
      check(Buffer.compare(want, c.bytes) !== 0, `${c.name}: tolvcheck --fix ${args} fixes nothing`);
      await pressed(button);
      const fixed = await sourceSaved(name);
      check(fixed && Buffer.compare(fixed, want) === 0,
        `${c.name}: ${button} saves ${fixed && JSON.stringify(fixed.toString('latin1'))}, ` +
        `tolvcheck --fix ${args} writes ${JSON.stringify(want.toString('latin1'))}`);
      await undo();
      const back = await sourceSaved(name);
      check(back && Buffer.compare(back, c.bytes) === 0,
        `${c.name}: Ctrl+Z after ${button} saves ${back && JSON.stringify(back.toString('latin1'))}`);
    }
  }

  // One finding's fix, by the keyboard: the tab of a source whose only fix it is.
  const tab = Buffer.from('P1\nA\tB\n');
  await openFile(page, 'tab.txt', tab);
  const buttons = await page.$$eval('#report button.fix', (all) => all.map((b) => b.textContent));
  check(buttons.length === 1 && buttons[0] === 'Fix', `the tab's report has fix buttons ${buttons}`);
  await page.focus('#report button.fix');
  const before = await updates(page);
  await page.keyboard.press('Enter');
  await settled(page, before);
  const fixed = await sourceSaved('tab.txt');
  check(fixed && Buffer.compare(fixed, nativeFix(tab)) === 0,
    `the tab's Fix button saves ${fixed && JSON.stringify(fixed.toString('latin1'))}`);
  await page.click('#fix-safe');
  const said = await page.waitForFunction(() => document.getElementById('note').textContent ===
    'Nothing to fix.', { timeout: 10000 }).then(() => true, () => false);
  check(said, 'Fix all safe on a fixed source does not say there is nothing to fix');
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
  await page.close();
}

// ---- what the author types is text, and a fix applies to what it was made of --------------

{
  const page = await openStudio(checkedPath);
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  // Control Pictures typed into a file without NUL or CR: text, stored as their UTF-8.
  await openFile(page, 'plain.txt', Buffer.from('P1\nA\n'));
  await page.focus('#source');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  let before = await updates(page);
  await page.keyboard.type('\u2400\u240d');
  await settled(page, before);
  await new Promise((resolve) => setTimeout(resolve, 150));
  let saved = await download(page, '#save', 'plain.txt');
  check(saved && saved.toString('utf8') === 'P1\nA\n\u2400\u240d',
    `Control Pictures typed save ${saved && JSON.stringify(saved.toString('latin1'))}`);

  // One typed into a file that holds a NUL: the typed one is text, the file's NUL a NUL.
  const withNul = Buffer.from('P1\nA\0B\n', 'latin1');
  await openFile(page, 'nul.txt', withNul);
  await page.focus('#source');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  before = await updates(page);
  await page.keyboard.type('\u2400');
  await settled(page, before);
  await new Promise((resolve) => setTimeout(resolve, 150));
  saved = await download(page, '#save', 'nul.txt');
  const want = Buffer.concat([withNul, Buffer.from('\u2400', 'utf8')]);
  check(saved && Buffer.compare(saved, want) === 0,
    `a Control Picture typed beside a NUL saves ${saved && JSON.stringify(saved.toString('latin1'))}`);

  // A Fix pressed while the report is behind the editor fixes nothing it was not made for.
  await openFile(page, 'tab.txt', Buffer.from('P1\nA\tB\n'));
  const note = await page.evaluate(() => {
    const source = document.getElementById('source');
    source.value = 'P1\nBB\tB\n';
    source.dispatchEvent(new Event('input'));
    document.querySelector('#report button.fix').click();
    return document.getElementById('note').textContent;
  });
  check(/The report is behind your latest edits/.test(note), `a Fix ahead of its report says: ${note}`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  saved = await download(page, '#save', 'tab.txt');
  check(saved && saved.toString('latin1') === 'P1\nBB\tB\n',
    `a Fix ahead of its report saves ${saved && JSON.stringify(saved.toString('latin1'))}`);

  // A link opened over unsaved edits asks first, and keeps them where the author says no.
  const dialogs = page.dialogs;
  await page.focus('#source');
  await page.keyboard.type('x');
  await new Promise((resolve) => setTimeout(resolve, 150));
  const edits = await page.$eval('#source', (t) => t.value);
  await page.evaluate((hash) => { location.hash = hash; },
    '#source=' + Buffer.from('P9\nlink\n').toString('base64url'));
  await new Promise((resolve) => setTimeout(resolve, 300));
  check(page.dialogs === dialogs + 1, 'a link over unsaved edits did not ask');
  check(await page.$eval('#source', (t) => t.value) === edits,
    'a link opened over unsaved edits the author kept');

  // A source of one long line is kept, not laid out in the editor; its fixes say they can't be
  // taken back.
  const long = Buffer.from('P1\nA\tB\n' + 'x'.repeat(3 << 20) + '\n');
  await openFile(page, 'long.txt', long);
  const state = await page.evaluate(() => ({
    readOnly: document.getElementById('source').readOnly,
    note: document.getElementById('note').textContent,
  }));
  check(state.readOnly && /a line of 3,145,728 characters: too large to edit here/.test(state.note),
    `a line of 3 MB: ${JSON.stringify(state)}`);
  before = await updates(page);
  await page.click('#fix-safe');
  await settled(page, before);
  const fixedNote = await page.$eval('#note', (n) => n.textContent);
  check(/can't be taken back here, as the source is too large to edit here/.test(fixedNote),
    `Fix all safe on a source too large to edit says: ${fixedNote}`);
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
  await page.close();
}

// ---- large sources never hold up the page ------------------------------------------------

// How long the page's main thread was held at most, in milliseconds, while `work` ran and the
// page settled after it: printed, not judged, as this machine is shared.
async function longestTask(page, work) {
  await page.evaluate(() => {
    window.longest = 0;
    window.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longest = Math.max(window.longest, entry.duration);
    });
    window.observer.observe({ type: 'longtask' });
  });
  const before = await updates(page);
  await work();
  await page.waitForFunction((n) => Number(document.body.dataset.updates ?? 0) > n,
    { timeout: 120000 }, before);
  await new Promise((resolve) => setTimeout(resolve, 200));
  return page.evaluate(() => Math.round(window.longest));
}

{
  const page = await openStudio(studioPath);
  const example = readFileSync(examplePath);
  const shapes = [
    { name: 'line feeds, 500 KB', bytes: Buffer.alloc(500 << 10, 10) },
    { name: '50,000 small pages', bytes: Buffer.from('P\nx\n`\n'.repeat(50000)) },
    { name: 'line feeds, 3 MB', bytes: Buffer.alloc(3 << 20, 10) },
    { name: 'the example, 8 MB', bytes: Buffer.concat(Array.from({ length: Math.ceil((8 << 20) / example.length) }, () => example)).subarray(0, 8 << 20) },
    { name: 'the example, 16,000 lines, the most the editor takes', bytes: Buffer.from(example.toString('latin1').repeat(400).split('\n').slice(0, 15999).join('\n') + '\n', 'latin1') },
  ];
  const timings = [];
  for (const shape of shapes) {
    const path = join(mkdtempSync(join(scratch, 'large-')), 'large.txt');
    writeFileSync(path, shape.bytes);
    const opened = await longestTask(page, async () => (await page.$('#open')).uploadFile(path));
    if (await page.$eval('#source', (t) => t.readOnly)) {
      timings.push(`${shape.name}: ${opened} ms to open, not in the editor`);
    } else {
      await page.focus('#source');
      await page.keyboard.down('Control');
      await page.keyboard.press('End');
      await page.keyboard.up('Control');
      const typed = await longestTask(page, () => page.keyboard.type('Z'));
      timings.push(`${shape.name}: ${opened} ms to open, ${typed} ms for a key`);
    }
    const shown = await page.evaluate(() => ({
      pages: document.querySelectorAll('#report section.page').length,
      lines: document.getElementById('messages').textContent.split('\n').length,
    }));
    check(shown.pages <= 100 && shown.lines <= 503,
      `${shape.name}: ${shown.pages} pages and ${shown.lines} lines of messages shown`);
  }
  console.log(`studio: the longest time the page was held: ${timings.join('; ')}`);

  // A file past what the module's memory can take is refused before anything is replaced.
  const before = await page.$eval('#source', (t) => t.value);
  const path = join(mkdtempSync(join(scratch, 'huge-')), 'huge.txt');
  writeFileSync(path, '');
  truncateSync(path, 300 << 20);
  await (await page.$('#open')).uploadFile(path);
  await page.waitForFunction(() => /more than the studio can hold/.test(
    document.getElementById('note').textContent), { timeout: 20000 }).catch(() => {});
  const note = await page.$eval('#note', (n) => n.textContent);
  check(/huge\.txt is 300\.0 MB: more than the studio can hold/.test(note), `a file of 300 MB: ${note}`);
  check(await page.$eval('#source', (t) => t.value) === before, 'a file of 300 MB replaced the source');
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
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

  // A second link opened in the same tab: its source replaces the first.
  const second = Buffer.from('P9\nsecond link\n', 'utf8');
  const before = await updates(again);
  await again.evaluate((hash) => { location.hash = hash; }, '#source=' + second.toString('base64url'));
  await settled(again, before);
  check(await again.$eval('#source', (t) => t.value) === second.toString('utf8'),
    'a second link in the same tab is not opened');

  // A link that holds no source says so, and shows no example in its place.
  for (const hash of ['#source=@@@', '#source=A']) {
    const broken = await openStudio(checkedPath, hash);
    const state = await broken.evaluate(() => ({
      note: document.getElementById('note').textContent,
      text: document.getElementById('source').value,
    }));
    check(/holds no page source that can be read/.test(state.note) && state.text === '',
      `the link ${hash} shows ${JSON.stringify(state)}`);
    await broken.close();
  }
  await page.close();
  await again.close();
}

// A record file's link carries its records, and opens them as records.
{
  const page = await openStudio(checkedPath);
  const records = native('pages.txt', readFileSync(examplePath)).records;
  await openFile(page, 'pages.bin', records);
  await page.click('#copy-link');
  const link = await page.$eval('#link', (input) => input.value);
  const fragment = link.slice(link.indexOf('#'));
  check(fragment === '#records=' + records.toString('base64url'), `a .bin's link is ${fragment.slice(0, 40)}`);
  const again = await openStudio(checkedPath, fragment);
  const shown = await again.$$eval('#report section.page', (s) => s.length);
  check(shown > 0 && await again.$('#edit-source') !== null, 'a .bin\'s link does not open its records');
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
  // The worker's code comes from the page's own memory (blob:), which is no request out.
  const other = page.requests.filter((url) => url !== pathToFileURL(studioPath).href &&
    !url.startsWith('blob:'));
  check(other.length === 0, `the page made requests: ${other.join(', ')}`);
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
  console.log(`studio: ${size} bytes; ready ${page.loadTime} ms after it was opened; ` +
    `report of 100 KB ${keyToReport} ms after the last key`);
  await page.close();
}

// ---- a byte order mark ---------------------------------------------------------------------

// A source saved "with BOM" is said to start with one, and its finding's Fix takes it out as
// tolvcheck --fix does.
{
  const page = await openStudio(checkedPath);
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  const source = Buffer.from('\ufeffP1\nAB\n', 'utf8');
  await openFile(page, 'bom.txt', source);
  const note = await page.$eval('#note', (n) => n.textContent);
  check(note.includes('starts with a UTF-8 byte order mark'), `a BOM is not told: ${note}`);
  const kinds = await page.$$eval('#report li.finding', (all) => all.map((f) => f.dataset.kind));
  check(kinds.length === 1 && kinds[0] === 'bom', `a BOM's report holds ${kinds}`);
  const before = await updates(page);
  await page.click('#report li.finding[data-kind="bom"] button.fix');
  await settled(page, before);
  const fixed = await download(page, '#save', 'bom.txt');
  check(fixed && Buffer.compare(fixed, nativeFix(source)) === 0 && fixed[0] === 0x50,
    `the BOM's Fix saves ${fixed && JSON.stringify(fixed.toString('latin1'))}`);
  check(page.errors.length === 0, `errors on the page: ${page.errors.join('; ')}`);
  await page.close();
}

// ---- forms of one's own ------------------------------------------------------------------

// A table of forms given to the studio is used as tolvcheck --forms uses it: by the report, and by
// Fix all safe, which saves what tolvcheck --forms=FILE --fix writes; the link carries the table;
// a malformed one is said to be so, and not used.
{
  const page = await openStudio(checkedPath);
  await page.evaluate(() => { window.showSaveFilePicker = undefined; });
  const dir = mkdtempSync(join(scratch, 'forms-'));
  const formsPath = join(dir, 'forms.txt');
  writeFileSync(formsPath, Buffer.from('# ours\n\u00b0 deg\n', 'utf8'));
  const source = Buffer.from('P1\n8\u00b0C caf\u00e9\n', 'utf8');
  await openFile(page, 'forms_source.txt', source);
  let before = await updates(page);
  await (await page.$('#forms')).uploadFile(formsPath);
  await settled(page, before);
  const want = nativeFix(source, [`--forms=${formsPath}`]);
  check(want.toString('utf8') === 'P1\n8degC cafe\n', `tolvcheck --forms writes ${want}`);
  const report = await page.$eval('#report', (r) => r.textContent);
  check(report.includes('writes "deg" for it'), 'the report does not use the table of forms');
  const link = await page.evaluate(() => {
    document.getElementById('copy-link').click();
    return document.getElementById('link').value;
  });
  check(link.includes('&forms='), `the link carries no table of forms: ${link}`);
  before = await updates(page);
  await page.click('#fix-safe');
  await settled(page, before);
  const fixed = await download(page, '#save', 'forms_source.txt');
  check(fixed && Buffer.compare(fixed, want) === 0,
    `Fix all safe with a table of forms saves ${fixed && fixed.toString('utf8')}`);
  await page.close();

  const linked = await openStudio(checkedPath, link.slice(link.indexOf('#')));
  const linkedReport = await linked.$eval('#report', (r) => r.textContent);
  check(linkedReport.includes('writes "deg" for it'), 'a link with a table does not use it');
  const badPath = join(dir, 'bad.txt');
  writeFileSync(badPath, Buffer.from('\u00b0deg\n', 'utf8'));
  before = await updates(linked);
  await (await linked.$('#forms')).uploadFile(badPath);
  await settled(linked, before);
  const said = await linked.$eval('#note', (n) => n.textContent);
  check(said.startsWith('bad.txt:1: the character is to be followed by blanks'),
    `a malformed table is told as ${said}`);
  const unused = await linked.$eval('#report', (r) => r.textContent);
  check(unused.includes('writes "o" for it'), 'a malformed table is used');
  check(linked.errors.length === 0, `errors on the page: ${linked.errors.join('; ')}`);
  await linked.close();
}

await browser.close();
rmSync(scratch, { recursive: true, force: true });
if (failures.length > 0) {
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  process.exit(1);
}
console.log(`studio: ${cases.length} sources and every check passed`);
