// The file server's web page in a real browser: Debian's Chromium, headless,
// against webdav_serve on 127.0.0.1. Lists folders (paged), uploads a file,
// drops one, makes a folder, renames and deletes, shows a thumbnail, and is
// refused every write in read-only mode. Saves screenshots as artifacts.
//
// node explorer_page.test.mjs --serve <webdav_serve> --artifacts <dir>

import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import puppeteer from "puppeteer-core";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith("--") ? [...acc, [a.slice(2), all[i + 1]]] : acc), []));
const SERVE = args.serve;
const ARTIFACTS = args.artifacts;
const USER = "u";
const PASS = "p:w ö";
const WAIT = 20000;

const cleanups = [];
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "ql-browser-"));
cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));

function startServer(root, extra = []) {
  return new Promise((resolve, reject) => {
    const p = spawn(SERVE, ["--root", root, "--user", USER, "--password", PASS, "--port", "0", "--trash", "keep", ...extra],
      { stdio: ["ignore", "pipe", "inherit"] });
    cleanups.push(() => p.kill("SIGTERM"));
    let out = "";
    p.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/listening on (\d+)/);
      if (m) resolve({ port: Number(m[1]), proc: p });
    });
    p.on("exit", (code) => reject(new Error("webdav_serve exited with " + code)));
  });
}

function write(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

async function rowNames(page, listSelector = "#rootlist") {
  return page.$$eval(`${listSelector} > li > .row .nm`, (els) => els.map((e) => e.textContent));
}

async function waitRow(page, name, present = true) {
  await page.waitForFunction(
    (n, want) => [...document.querySelectorAll("#tree .row .nm")].some((e) => e.textContent === n) === want,
    { timeout: WAIT }, name, present);
}

async function clickRow(page, name) {
  const handle = await page.evaluateHandle(
    (n) => [...document.querySelectorAll("#tree .row")].find((r) => r.querySelector(".nm").textContent === n), name);
  await handle.asElement().click();
}

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const root = path.join(tmp, "root");
  write(path.join(root, "docs", "hello.txt"), "hello from the server\n");
  for (let i = 0; i < 130; i++) write(path.join(root, "many", `item${String(i).padStart(3, "0")}.txt`), "x");
  fs.mkdirSync(path.join(root, "photos"), { recursive: true });
  execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=2000x1500", "-frames:v", "1",
    "-y", path.join(root, "photos", "pic.jpg")]);
  write(path.join(root, ".hidden"), "never listed");
  fs.mkdirSync(path.join(root, "video"), { recursive: true });
  execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=duration=4:size=320x240:rate=25",
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-y", path.join(root, "video", "clip.mkv")]);
  const upload = path.join(tmp, "upload me.txt");
  write(upload, "uploaded through the page\n");

  const { port } = await startServer(root);
  const origin = `http://127.0.0.1:${port}`;

  const profile = fs.mkdtempSync(path.join(tmp, "profile-"));
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`],
  });
  cleanups.unshift(() => browser.close());
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.authenticate({ username: USER, password: PASS });
  const errors = [];
  const foreign = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const requests = [];
  const putsTo = (o) => requests.filter((r) => r.method === "PUT" && r.url.startsWith(o)).map((r) => r.url);
  page.on("request", (r) => {
    const u = r.url();
    requests.push({ method: r.method(), url: u });
    if (!u.startsWith(origin + "/") && !u.startsWith("data:") && !u.startsWith("blob:")) foreign.push(u);
  });
  const dialogs = [];
  page.on("dialog", async (d) => {
    dialogs.push(d.type() + ":" + d.message());
    const answer = nextAnswer.shift();
    if (answer === undefined) await d.dismiss();
    else await d.accept(answer);
  });
  const nextAnswer = [];

  // --- listing ------------------------------------------------------------
  await page.goto(origin + "/", { waitUntil: "load" });
  await waitRow(page, "photos");
  assert.deepEqual(await rowNames(page), ["docs", "many", "photos", "video"]);
  assert.equal(await page.title(), "Quillon Link — файлы устройства");

  // A folder of 130 loads 100, then the rest when its end scrolls into view.
  await clickRow(page, "many");
  await page.waitForFunction(() => document.querySelectorAll("#rootlist li ul .row").length >= 100, { timeout: WAIT });
  const more = await page.$eval("#rootlist li ul .more", (e) => e.textContent);
  assert.equal(more, "Ещё 30…");
  await page.$eval("#rootlist li ul .more", (e) => e.scrollIntoView());
  await page.waitForFunction(() => document.querySelectorAll("#rootlist li ul .row").length === 130, { timeout: WAIT });
  await clickRow(page, "many");  // fold it again

  // --- upload, rename, delete --------------------------------------------
  await clickRow(page, "docs");
  await waitRow(page, "hello.txt");
  const input = await page.$("#upfile");
  await input.uploadFile(upload);
  await waitRow(page, "upload me.txt");
  assert.equal(fs.readFileSync(path.join(root, "docs", "upload me.txt"), "utf8"), "uploaded through the page\n");

  await clickRow(page, "upload me.txt");
  await page.waitForFunction(() => !document.querySelector("#ren").disabled, { timeout: WAIT });
  nextAnswer.push("renamed & done.txt");
  await page.click("#ren");
  await waitRow(page, "renamed & done.txt");
  await waitRow(page, "upload me.txt", false);
  assert.ok(fs.existsSync(path.join(root, "docs", "renamed & done.txt")));
  assert.ok(!fs.existsSync(path.join(root, "docs", "upload me.txt")));

  await clickRow(page, "renamed & done.txt");
  nextAnswer.push("");  // accept the confirmation
  await page.click("#del");
  await waitRow(page, "renamed & done.txt", false);
  assert.ok(!fs.existsSync(path.join(root, "docs", "renamed & done.txt")));
  assert.ok(dialogs.includes("confirm:Удалить «renamed & done.txt»?"), dialogs.join(" | "));

  // A new folder, and a file dropped onto the window.
  nextAnswer.push("Новая папка");
  await page.click("#mkdir");
  await waitRow(page, "Новая папка");
  assert.ok(fs.statSync(path.join(root, "docs", "Новая папка")).isDirectory());
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(["dropped bytes"], "dropped.txt", { type: "text/plain" }));
    window.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await waitRow(page, "dropped.txt");
  assert.equal(fs.readFileSync(path.join(root, "docs", "dropped.txt"), "utf8"), "dropped bytes");

  // A text file opens in the gallery.
  await clickRow(page, "hello.txt");
  await page.waitForFunction(() => document.querySelector("#gbody pre")?.textContent === "hello from the server\n",
    { timeout: WAIT });

  // --- thumbnail ------------------------------------------------------------
  await clickRow(page, "photos");
  await waitRow(page, "pic.jpg");
  await clickRow(page, "pic.jpg");
  await page.waitForFunction(() => {
    const img = document.querySelector("#gimg");
    return img && img.complete && img.naturalWidth > 0;
  }, { timeout: WAIT });
  const img = await page.$eval("#gimg", (e) => ({ src: e.getAttribute("src"), w: e.naturalWidth, h: e.naturalHeight }));
  assert.equal(img.src, origin + "/photos/pic.jpg?thumb=1");
  assert.deepEqual([img.w, img.h], [720, 540]);
  await page.screenshot({ path: path.join(ARTIFACTS, "explorer.png") });

  // --- a Matroska video plays through the remux ----------------------------
  await clickRow(page, "video");
  await waitRow(page, "clip.mkv");
  await clickRow(page, "clip.mkv");
  await page.waitForSelector("#gbody video", { timeout: WAIT });
  assert.equal(await page.$eval("#gbody video", (v) => v.getAttribute("src")), origin + "/video/clip.mkv?remux=1");
  await page.$eval("#gbody video", (v) => { v.muted = true; return v.play().catch(() => {}); });
  await page.waitForFunction(() => {
    const v = document.querySelector("#gbody video");
    return v && v.readyState >= 2 && v.videoWidth === 320 && v.currentTime > 0;
  }, { timeout: WAIT });
  await page.screenshot({ path: path.join(ARTIFACTS, "explorer_video.png") });

  // --- help and theme -------------------------------------------------------
  await page.click("#helpbtn");
  const help = await page.$eval("#helpbody", (e) => e.textContent);
  assert.ok(help.includes(origin + "/"), help);
  assert.ok(help.includes("BasicAuthLevel"), help);
  await page.click("#helpclose");
  const before = await page.evaluate(() => document.documentElement.dataset.theme);
  await page.click("#theme");
  const after = await page.evaluate(() => [document.documentElement.dataset.theme, localStorage.getItem("quilvpn_theme")]);
  assert.notEqual(after[0], before);
  assert.equal(after[1], after[0]);

  assert.deepEqual(errors, []);
  assert.deepEqual(foreign, [], "the page fetched something outside its own server");

  // --- a phone-sized window: one screen per folder and per file -------------
  await page.setViewport({ width: 390, height: 800, isMobile: true, hasTouch: true });
  await page.goto(origin + "/", { waitUntil: "load" });
  await waitRow(page, "docs");
  await clickRow(page, "docs");
  await page.waitForFunction(() => document.querySelector("#mtitle").textContent === "docs", { timeout: WAIT });
  await waitRow(page, "hello.txt");
  assert.deepEqual(await rowNames(page), ["Новая папка", "dropped.txt", "hello.txt"]);
  await clickRow(page, "hello.txt");
  await page.waitForFunction(() => document.body.classList.contains("mfile") &&
    document.querySelector("#gbody pre")?.textContent === "hello from the server\n", { timeout: WAIT });
  await page.screenshot({ path: path.join(ARTIFACTS, "explorer_phone.png") });
  await page.click("#mback");  // back to the folder
  await page.waitForFunction(() => !document.body.classList.contains("mfile"), { timeout: WAIT });
  await page.click("#mback");  // back to the root
  await page.waitForFunction(() => document.querySelector("#mtitle").textContent === "Файлы устройства", { timeout: WAIT });
  await waitRow(page, "photos");
  await page.setViewport({ width: 1280, height: 800 });
  assert.deepEqual(errors, []);

  // --- read-only ------------------------------------------------------------
  const roRoot = path.join(tmp, "ro");
  write(path.join(roRoot, "keep.txt"), "keep\n");
  const ro = await startServer(roRoot, ["--read-only", "--lang", "en"]);
  const roOrigin = `http://127.0.0.1:${ro.port}`;
  await page.goto(roOrigin + "/", { waitUntil: "load" });
  await waitRow(page, "keep.txt");
  assert.equal(await page.title(), "Quillon Link — device files");
  const hidden = await page.evaluate(() =>
    ["uplabel", "mkdir", "del", "mact", "tip", "drop"].map((id) => getComputedStyle(document.getElementById(id)).display));
  assert.deepEqual(hidden, ["none", "none", "none", "none", "none", "none"]);
  await clickRow(page, "keep.txt");
  await page.waitForFunction(() => document.querySelector("#gbody pre")?.textContent === "keep\n", { timeout: WAIT });
  assert.equal(await page.$("#gdel"), null, "the gallery offers delete in read-only mode");
  // The page's own credentials get 403 for every write, and a drop does nothing.
  const statuses = await page.evaluate(async () => {
    const h = AUTH ? { Authorization: AUTH } : {};
    const put = await fetch("/sneaky.txt", { method: "PUT", headers: h, body: "x" });
    const mk = await fetch("/newdir/", { method: "MKCOL", headers: h });
    const del = await fetch("/keep.txt", { method: "DELETE", headers: h });
    const dt = new DataTransfer();
    dt.items.add(new File(["x"], "dropped.txt"));
    window.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    return [put.status, mk.status, del.status];
  });
  assert.deepEqual(statuses, [403, 403, 403]);
  // The drop handler refuses before it reads anything: no upload was tried.
  assert.deepEqual(putsTo(roOrigin), [roOrigin + "/sneaky.txt"]);
  assert.deepEqual(fs.readdirSync(roRoot).sort(), ["keep.txt"]);
  await page.screenshot({ path: path.join(ARTIFACTS, "explorer_readonly.png") });
  assert.deepEqual(errors, []);
}

let failed = false;
try {
  await main();
  console.log("browser test passed; screenshots in " + ARTIFACTS);
} catch (e) {
  failed = true;
  console.error(e);
}
for (const c of cleanups) {
  try { await c(); } catch (e) { /* already gone */ }
}
process.exit(failed ? 1 : 0);
