// Loads a destination's gallery page over HTTP in each browser and profile and checks what a
// visitor gets: readable text, every picture, every link, and on a phone the phone's own width.
//   node gallery-in-browsers.mjs SITE_DIR MODULES_DIR
// CHROMIUM and FIREFOX name the browsers; SCREENSHOTS=DIR saves the phone's and Firefox's view.
// ADDITIONS=1: the page was added to by hand and run over again (gallery_fixture's rerun): what
// the user added must show as well.
import { createRequire } from 'node:module';
import { createServer, get } from 'node:http';
import { createReadStream, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';

const [siteDir, modulesDir] = process.argv.slice(2).map((p) => resolve(p));
const puppeteer = createRequire(join(modulesDir, 'noop.js'))('puppeteer-core');

// Like many hosts: a content type without a character set.
const Types = { '.html': 'text/html', '.css': 'text/css', '.jpeg': 'image/jpeg', '.jpg': 'image/jpeg', '.bmp': 'image/bmp' };

function serve(root) {
  const server = createServer((request, response) => {
    let file = null;
    try {
      const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
      const candidate = resolve(root, '.' + path);
      if (candidate.startsWith(root + sep) && statSync(candidate).isFile()) file = candidate;
    } catch {
      // a malformed or missing path is a 404, as on any server
    }
    if (!file) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': Types[extname(file).toLowerCase()] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

function status(url) {
  return new Promise((done, fail) => {
    get(url, (response) => {
      response.resume();
      done(response.statusCode);
    }).on('error', fail);
  });
}

const filesIn = (dir) => readdirSync(dir).filter((name) => statSync(join(dir, name)).isFile()).sort();

const Profiles = [
  { name: 'Chromium desktop', browser: 'chrome', viewport: { width: 1280, height: 900 } },
  {
    name: 'Chromium phone',
    browser: 'chrome',
    phone: true,
    viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
    screenshot: 'page-phone.png',
  },
  // Many phones are narrower still: a card's text line then holds just under one placeholder.
  {
    name: 'Chromium small phone',
    browser: 'chrome',
    phone: true,
    viewport: { width: 360, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
  },
  { name: 'Firefox desktop', browser: 'firefox', viewport: { width: 1280, height: 900 }, screenshot: 'page-firefox.png' },
  // Firefox has no phone emulation over BiDi: a narrow window at least shows the narrow layout.
  { name: 'Firefox narrow', browser: 'firefox', viewport: { width: 390, height: 844 } },
];

// The texts the page is written with, which the user later replaces.
const Texts = ['ホームページ名', 'ここにタイトルを記入', 'ここに見出しを記入', 'ここにメッセージを記入', 'メニュー'];

// What the page looks like from inside: measured in the page, judged here.
function inspect(texts) {
  const lone = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.data.trim();
    if (!texts.includes(text) || text.length < 2) continue;
    const end = node.data.indexOf(text) + text.length;
    const top = (from) => {
      const range = document.createRange();
      range.setStart(node, from);
      range.setEnd(node, from + 1);
      return range.getBoundingClientRect().top;
    };
    if (top(end - 1) > top(end - 2) + 1) lone.push(text);
  }
  const cards = [...document.querySelectorAll('p.graph')];
  return {
    characterSet: document.characterSet,
    title: document.title,
    bodyText: document.body.innerText,
    alts: [...document.images].map((img) => img.alt),
    images: [...document.images].map((img) => ({ src: img.currentSrc, complete: img.complete, width: img.naturalWidth })),
    links: [...document.querySelectorAll('a[href^="image/"]')].map((a) => a.href),
    styled: getComputedStyle(document.body).display === 'grid',
    note: [...document.querySelectorAll('p.note')].map((p) => ({ text: p.innerText, color: getComputedStyle(p).color })),
    titles: [...document.querySelectorAll('a[href^="image/"]')].map((a) => a.title),
    innerWidth: window.innerWidth,
    screenWidth: screen.width,
    clientWidth: document.documentElement.clientWidth,
    scrollWidth: Math.max(document.documentElement.scrollWidth, document.body.scrollWidth),
    columns: new Set(cards.map((card) => Math.round(card.getBoundingClientRect().left))).size,
    smallestText: Math.min(...cards.map((card) => parseFloat(getComputedStyle(card).fontSize))),
    lone,
  };
}

const failures = [];
function check(profile, ok, what) {
  if (!ok) failures.push(`${profile.name}: ${what}`);
}

const server = await serve(siteDir);
const base = `http://127.0.0.1:${server.address().port}/`;
const copies = filesIn(join(siteDir, 'image'));
const thumbnails = filesIn(join(siteDir, 'image', 'Thumbnail'));
// The decoded path below the site of an address on the server.
const served = (url) => decodeURIComponent(new URL(url).pathname).slice(1);
const sandboxArgs = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
const browsers = {};
const profileDirs = [];
async function browser(kind) {
  if (!browsers[kind]) {
    const userDataDir = mkdtempSync(join(tmpdir(), `gallery-${kind}-`));
    profileDirs.push(userDataDir);
    browsers[kind] = await puppeteer.launch(
      kind === 'chrome'
        ? { browser: 'chrome', executablePath: process.env.CHROMIUM, headless: true, userDataDir, args: sandboxArgs }
        : { browser: 'firefox', executablePath: process.env.FIREFOX, headless: true, userDataDir },
    );
  }
  return browsers[kind];
}

try {
  for (const profile of Profiles) {
    const page = await (await browser(profile.browser)).newPage();
    await page.setViewport(profile.viewport);
    const response = await page.goto(base + 'sample.html', { waitUntil: 'load' });
    check(profile, response.status() === 200, `the page answered ${response.status()}`);
    // The thumbnails load lazily: each one is scrolled to, as a visitor scrolls, and waited for.
    const lazy = await page.evaluate(async () => {
      const images = [...document.images];
      for (const img of images) {
        img.scrollIntoView();
        if (!img.complete) {
          await new Promise((done) => {
            img.addEventListener('load', done, { once: true });
            img.addEventListener('error', done, { once: true });
            setTimeout(done, 10000);
          });
        }
      }
      window.scrollTo(0, 0);
      return images.every((img) => img.loading === 'lazy' && img.getAttribute('decoding') === 'async');
    });
    check(profile, lazy, 'a thumbnail is not marked to load lazily');
    const seen = await page.evaluate(inspect, Texts);

    check(profile, seen.characterSet === 'UTF-8', `the page was read as ${seen.characterSet}`);
    check(profile, seen.title === 'Pseudo Frame Test', `the title reads "${seen.title}"`);
    for (const text of Texts) check(profile, seen.bodyText.includes(text), `"${text}" does not show`);
    check(profile, seen.alts.length > 0 && seen.alts.every((alt) => alt === '画像'), `alt texts read ${seen.alts}`);
    check(profile, seen.styled, 'sample.css was not applied');
    if (process.env.ADDITIONS) {
      check(profile, seen.bodyText.includes('夏の海辺で'), 'the text written into an entry does not show');
      check(profile, seen.note.length === 1 && seen.note[0].text === '※写真をクリックすると大きく表示します。',
            `the user's note reads ${JSON.stringify(seen.note)}`);
      check(profile, seen.note.length === 1 && seen.note[0].color === 'rgb(1, 2, 3)', "the user's style sheet was not applied");
      check(profile, seen.titles.filter((title) => title === '拡大').length === seen.titles.length - 1,
            `the links' titles read ${JSON.stringify(seen.titles)} (all but the new photo's were given one)`);
    }

    for (const img of seen.images)
      check(profile, img.complete && img.width > 0, `the thumbnail ${served(img.src)} did not load`);
    const shown = seen.images.map((img) => served(img.src)).sort();
    const expectedShown = thumbnails.map((name) => `image/Thumbnail/${name}`).sort();
    check(profile, JSON.stringify(shown) === JSON.stringify(expectedShown),
          `thumbnails shown ${JSON.stringify(shown)}, made ${JSON.stringify(expectedShown)}`);
    for (const link of seen.links) {
      const code = await status(link);
      check(profile, code === 200, `the link to ${served(link)} answered ${code}`);
    }
    const linked = seen.links.map(served).sort();
    const expectedLinked = copies.map((name) => `image/${name}`).sort();
    check(profile, JSON.stringify(linked) === JSON.stringify(expectedLinked),
          `links ${JSON.stringify(linked)}, copies ${JSON.stringify(expectedLinked)}`);

    check(profile, seen.scrollWidth <= seen.clientWidth, `it scrolls sideways (${seen.scrollWidth} px in ${seen.clientWidth})`);
    check(profile, seen.lone.length === 0, `a character stands alone on a line in ${[...new Set(seen.lone)].join(", ")} (${seen.lone.length} times)`);
    if (profile.viewport.width < 600) {
      check(profile, seen.columns >= 1 && seen.columns <= 2, `${seen.columns} columns of pictures`);
      check(profile, seen.smallestText >= 14, `text of ${seen.smallestText} px`);
    }
    if (profile.phone) {
      check(profile, seen.innerWidth === seen.screenWidth && seen.clientWidth === seen.screenWidth,
            `laid out ${seen.innerWidth} px wide on a screen of ${seen.screenWidth}`);
    }
    if (profile.screenshot && process.env.SCREENSHOTS && !process.env.ADDITIONS) {
      // One image pixel per CSS pixel keeps the file small.
      await page.setViewport({ ...profile.viewport, deviceScaleFactor: 1 });
      await page.screenshot({ path: join(process.env.SCREENSHOTS, profile.screenshot) });
    }
    console.log(`${profile.name}: ${seen.images.length} pictures, ${seen.links.length} links, read as ${seen.characterSet}, ` +
                `${seen.innerWidth} px wide, ${seen.columns} column(s)`);
    await page.close();
  }
} finally {
  for (const b of Object.values(browsers)) await b.close();
  for (const dir of profileDirs) rmSync(dir, { recursive: true, force: true });
  server.close();
}

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
