// Renders doc/studio.png: the studio as an author first sees it, at 1280x800, with the cursor
// at the end of a row of the example that runs past column 39.
//   node make_picture.mjs build-web/tolv-studio.html doc/studio.png
import { existsSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [studio, picture] = process.argv.slice(2);
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((path) => existsSync(path));
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: ['--no-sandbox'] });
const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 800 });
await page.goto(pathToFileURL(studio).href);
await page.waitForSelector('body[data-ready="true"]');
await page.focus('#source');
for (let line = 1; line < 5; ++line) await page.keyboard.press('ArrowDown');
await page.keyboard.press('End');
await new Promise((resolve) => setTimeout(resolve, 300));
await page.screenshot({ path: picture });
await browser.close();
console.log(`wrote ${picture}`);
