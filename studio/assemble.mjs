// Puts the studio together as one self-contained page: the template, and the page's own script,
// in one inline script whose hash is the only script the page's Content-Security-Policy lets run;
// the module emcc made (its WebAssembly inlined) goes into that script as text, which the page
// runs in a worker of its own.
//   node assemble.mjs TEMPLATE PAGE_SCRIPT MODULE EXAMPLE OUTPUT
// EXAMPLE is the page source the studio starts with.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [template, pageScript, module, example, output] = process.argv.slice(2);
const largest = 1 << 20;  // the whole page, in bytes

// The module's WebAssembly is inlined as a data: URL, which its loader would try to fetch first,
// against the page's policy; in its own scope, without fetch, the loader decodes it instead.
const moduleScope = `const createStudio = (() => {\nconst fetch = undefined;\n${
  readFileSync(module, 'utf8')}\nreturn createStudio;\n})();`;
const script = readFileSync(pageScript, 'utf8')
  .replace("/*{{MODULE}}*/ ''", () => JSON.stringify(moduleScope))
  .replace("/*{{EXAMPLE}}*/ ''", () => JSON.stringify(readFileSync(example, 'utf8')));
if (/<\/script/i.test(script) || /<!--/.test(script)) {
  throw new Error('the script holds text that would end an inline script');
}
const hash = createHash('sha256').update(script, 'utf8').digest('base64');
const page = readFileSync(template, 'utf8')
  .replace('{{SCRIPT_HASH}}', () => hash)
  .replace('{{SCRIPT}}', () => script);
const size = Buffer.byteLength(page, 'utf8');
if (size > largest) throw new Error(`the studio is ${size} bytes, more than ${largest}`);
writeFileSync(output, page);
console.log(`${output}: ${size} bytes`);
