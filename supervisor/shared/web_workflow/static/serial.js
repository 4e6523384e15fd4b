// The serial console page: a small terminal over the /lk/serial/ WebSocket. Title sequences go to
// the status line; text is appended in batches so that long output stays fast.
const $ = i => document.getElementById(i);
const term = $("term"), cur = $("cur");
const MAX_NODES = 4000;
let ws = null, retry = 0, takenOver = false;
let pending = "", scheduled = false;
let line = "", col = 0;          // the line being written and the cursor in it
let esc = null;                  // an escape sequence not yet complete
const decoder = new TextDecoder();

function status(t) { $("status").textContent = t; }

// Interprets console output: the line editor's cursor moves and erases, and window titles.
function feed(text) {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (esc !== null) {
      esc += ch;
      if (esc[1] === "]") {
        // A title runs to ESC \ (or BEL).
        if (esc.endsWith("\x1b\\") || ch === "\x07") {
          $("title").textContent = esc.slice(4).replace(/(\x1b\\|\x07)$/, "");
          esc = null;
        }
      } else if (esc.length === 2 && ch !== "[") {
        esc = null;
      } else if (esc.length > 2 && ch >= "@" && ch <= "~") {
        csi(esc.slice(2, -1), ch);
        esc = null;
      }
      continue;
    }
    if (ch === "\x1b") { esc = ch; }
    else if (ch === "\n") { out += line + "\n"; line = ""; col = 0; }
    else if (ch === "\r") { col = 0; }
    else if (ch === "\b") { if (col > 0) col--; }
    else if (ch >= " " || ch === "\t") {
      line = line.slice(0, col) + ch + line.slice(col + 1);
      col++;
    }
  }
  if (out) term.insertBefore(document.createTextNode(out), cur);
  while (term.childNodes.length > MAX_NODES) term.removeChild(term.firstChild);
  cur.textContent = line;
}

function csi(args, final) {
  const n = parseInt(args.replace(/^;/, ""), 10);
  const count = isNaN(n) ? 1 : Math.max(n, 1);
  if (final === "D") col = Math.max(0, col - count);
  else if (final === "C") col += count;
  else if (final === "G") col = Math.max(0, (isNaN(n) ? 1 : n) - 1);
  else if (final === "K") {
    if (isNaN(n) || n === 0) line = line.slice(0, col);
    else if (n === 1) line = " ".repeat(col) + line.slice(col);
    else line = "";
  } else if (final === "J" && n === 2) {
    while (term.firstChild !== cur) term.removeChild(term.firstChild);
    line = ""; col = 0;
  }
  while (line.length < col) line += " ";
}

function flush() {
  scheduled = false;
  const t = pending;
  pending = "";
  feed(t);
  term.scrollTop = term.scrollHeight;
}

function receive(text) {
  pending += text;
  if (!scheduled) { scheduled = true; setTimeout(flush, 15); }
}

function connect() {
  status("connecting");
  ws = new WebSocket((location.protocol == "https:" ? "wss://" : "ws://") + location.host + "/lk/serial/");
  ws.binaryType = "arraybuffer";
  ws.onopen = () => { retry = 0; status("connected"); };
  ws.onmessage = e => receive(typeof e.data === "string" ? e.data : decoder.decode(e.data, {stream: true}));
  ws.onclose = e => {
    if (e.code === 4000) {
      takenOver = true;
      status("another page took over the serial connection; reload to take it back");
      return;
    }
    // The board restarted or the network dropped: try again, more slowly each time.
    retry = Math.min(retry + 1, 10);
    status("disconnected; retrying");
    setTimeout(connect, 300 * retry);
  };
}

// Sends text, in pieces so that a long paste never makes an oversized frame.
function send(t) {
  if (!ws || ws.readyState !== 1) return;
  for (let i = 0; i < t.length; i += 1024) ws.send(t.slice(i, i + 1024));
}

const KEYS = {Enter: "\r", Backspace: "\x7f", Tab: "\t", Escape: "\x1b", Delete: "\x1b[3~",
              ArrowUp: "\x1b[A", ArrowDown: "\x1b[B", ArrowRight: "\x1b[C", ArrowLeft: "\x1b[D",
              Home: "\x1b[H", End: "\x1b[F"};

term.addEventListener("keydown", e => {
  let t = null;
  if (e.ctrlKey && !e.altKey && !e.metaKey && e.key.length === 1) {
    const c = e.key.toUpperCase().charCodeAt(0);
    // Ctrl-C with text selected copies it, and Ctrl-V pastes: both are left to the browser.
    const copying = c === 67 && String(window.getSelection()) !== "";
    if (c >= 64 && c < 96 && !copying && c !== 86) t = String.fromCharCode(c - 64);
  } else if (!e.ctrlKey && !e.metaKey && !e.altKey) {
    t = KEYS[e.key] || (e.key.length === 1 ? e.key : null);
  }
  if (t !== null) { e.preventDefault(); send(t); }
});
term.addEventListener("paste", e => {
  e.preventDefault();
  send(e.clipboardData.getData("text").replace(/\r?\n/g, "\r"));
});
$("ctrlc").onclick = () => { send("\x03"); term.focus(); };
$("ctrld").onclick = () => { send("\x04"); term.focus(); };
$("clear").onclick = () => { while (term.firstChild !== cur) term.removeChild(term.firstChild); term.focus(); };
connect();
term.focus();
