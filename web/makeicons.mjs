// Draws the page's PNG icons from site/icon.svg with Chromium (run again after changing it):
//   node makeicons.mjs [CHROMIUM]
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const site = path.join(path.dirname(fileURLToPath(import.meta.url)), 'site');
const svg = readFileSync(path.join(site, 'icon.svg'), 'utf8');
const browser = await chromium.launch({ executablePath: process.argv[2] ?? '/usr/bin/chromium' });
for (const size of [192, 512]) {
  const page = await browser.newPage({ viewport: { width: size, height: size } });
  await page.setContent(`<style>*{margin:0}svg{display:block;width:${size}px;height:${size}px}</style>${svg}`);
  await page.screenshot({ path: path.join(site, `icon-${size}.png`), omitBackground: true });
  await page.close();
}
await browser.close();
