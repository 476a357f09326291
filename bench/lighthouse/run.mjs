// Lighthouse on the browser app as a customer meets it: a new program
// folder with the demo café (`pelmora --create --demo`), `pelmora
// --headless` serving it on free ports, and the guest's address (the menus,
// nothing typed) audited on a phone (Lighthouse's mobile defaults, with its
// default throttling) in Debian's chromium. Then whether the browser
// counts the app installable (no installability errors). Slow: not a test.
//
//   node bench/lighthouse/run.mjs [--pelmora build/pelmora] [--runs N] [--json FILE]
//
// The modules come from tests/web (npm ci there: scripts/install-deps).
// Prints one line per run and the median of each category.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const need = createRequire(path.join(root, 'tests/web/package.json'));
const importFrom = async (name) => import(pathToFileURL(need.resolve(name)).href);

function usage(message) {
  if (message) console.error(`run.mjs: ${message}`);
  console.error('usage: node bench/lighthouse/run.mjs [--pelmora PROGRAM] [--runs N] [--json FILE]');
  process.exit(2);
}

const options = { pelmora: path.join(root, 'build/pelmora'), runs: 3, json: '' };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  const [name, value] = [args[i], args[i + 1]];
  if (name === '--help') usage();
  if (!['--pelmora', '--runs', '--json'].includes(name) || value === undefined) usage(`bad option ${name}`);
  options[name.slice(2)] = name === '--runs' ? Number(value) : value;
  i++;
}
if (!(options.runs >= 1)) usage('--runs takes a number from 1');
const chromium = process.env.PELMORA_CHROMIUM || '/usr/bin/chromium';

const freePort = () =>
  new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

function run(program, argv) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`${program} ${argv.join(' ')}: ${out}`))));
  });
}

// A new folder with the demo, on free ports, served until the end.
const home = mkdtempSync(path.join(os.tmpdir(), 'pelmora-lighthouse-'));
await run(options.pelmora, ['--create', '--demo', '--home', home]);
const ini = path.join(home, 'SET.INI');
const webPort = await freePort();
const phonePort = await freePort();
const settings = readFileSync(ini, 'latin1')
  .replace(/^PORT=.*$/m, `PORT=${phonePort}`)
  .replace(/^\[MAINSET\]\r?$/m, (line) => `${line}\r\nWEBPORT=${webPort}`);
writeFileSync(ini, settings, 'latin1');
const server = spawn(options.pelmora, ['--headless', '--home', home], { stdio: ['ignore', 'pipe', 'pipe'] });
const guestAddress = await new Promise((resolve, reject) => {
  let seen = '';
  const timer = setTimeout(() => reject(new Error(`no address printed: ${seen}`)), 60000);
  const read = (d) => {
    seen += d;
    const m = /(https?:\/\/\S+#guest=\S+)/.exec(seen);
    if (m) {
      clearTimeout(timer);
      resolve(m[1].replace(/^(https?:\/\/)[^:/]+/, '$1localhost'));
    }
  };
  server.stdout.on('data', read);
  server.stderr.on('data', read);
  server.on('close', () => reject(new Error(`the server ended: ${seen}`)));
});

const { default: lighthouse } = await importFrom('lighthouse');
const chromeLauncher = await importFrom('chrome-launcher');
const { default: puppeteer } = await importFrom('puppeteer-core');
const CATEGORIES = ['performance', 'accessibility', 'best-practices'];
const results = [];
try {
  for (let i = 1; i <= options.runs; i++) {
    const chrome = await chromeLauncher.launch({
      chromePath: chromium,
      chromeFlags: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run'],
    });
    try {
      const result = await lighthouse(guestAddress, { port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: CATEGORIES });
      const lhr = result.lhr;
      const scores = Object.fromEntries(CATEGORIES.map((c) => [c, Math.round(lhr.categories[c].score * 100)]));
      const metrics = Object.fromEntries(
        ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time', 'cumulative-layout-shift', 'speed-index'].map((a) => [a, lhr.audits[a].displayValue]),
      );
      const failing = Object.values(lhr.audits)
        .filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode === 'binary')
        .map((a) => a.id);
      // Where the main thread's time went, for a low performance score.
      const longTasks = (lhr.audits['long-tasks']?.details?.items ?? []).slice(0, 8);
      const bootup = (lhr.audits['bootup-time']?.details?.items ?? []).slice(0, 8);
      const work = (lhr.audits['mainthread-work-breakdown']?.details?.items ?? []).slice(0, 8);
      results.push({ scores, metrics, failing, longTasks, bootup, work, lighthouse: lhr.lighthouseVersion, chrome: lhr.environment.hostUserAgent });
      console.log(`run ${i}: ${CATEGORIES.map((c) => `${c} ${scores[c]}`).join(', ')}; ${Object.entries(metrics).map(([k, v]) => `${k} ${v}`).join(', ')}${failing.length ? `; failing: ${failing.join(' ')}` : ''}`);
    } finally {
      await chrome.kill();
    }
  }

  // Installable: the browser's own check once the service worker runs.
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2 });
    await page.goto(guestAddress, { waitUntil: 'load' });
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await page.reload({ waitUntil: 'load' });
    const cdp = await page.createCDPSession();
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    const manifest = await cdp.send('Page.getAppManifest');
    const installable = installabilityErrors.length === 0;
    console.log(`installable: ${installable ? 'yes' : `no (${installabilityErrors.map((e) => e.errorId).join(', ')})`}; manifest ${manifest.url} ${manifest.errors.length} errors`);
    results.push({ installable, installabilityErrors });
  } finally {
    await browser.close();
  }
} finally {
  server.kill('SIGTERM');
  await new Promise((resolve) => server.on('close', resolve));
  rmSync(home, { recursive: true, force: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const runs = results.filter((r) => r.scores);
console.log(`median of ${runs.length}: ${CATEGORIES.map((c) => `${c} ${median(runs.map((r) => r.scores[c]))}`).join(', ')}`);
if (options.json) writeFileSync(options.json, JSON.stringify(results, null, 2));
