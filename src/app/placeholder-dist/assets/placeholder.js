// Stand-in page used until the real pages are built: shows the window's
// label and reports the main page ready once its settings arrived.
const label = (window.__vornask && window.__vornask.label) || "";
const waiting = new Map();
let next = 0;
window.__vornaskResolve = (id, ok, payload) => {
  const entry = waiting.get(id);
  if (!entry) return;
  waiting.delete(id);
  const value = payload === "" ? null : JSON.parse(payload);
  ok ? entry.resolve(value) : entry.reject(value);
};
window.__vornaskEvent = () => {};
function invoke(cmd, args = {}) {
  return new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject });
    window.webkit.messageHandlers.vornask.postMessage(JSON.stringify({ id, cmd, args }));
  });
}
document.documentElement.classList.add(label === "hud" ? "hud-root" : label === "review" ? "review-root" : "app-root");
const root = document.getElementById("root");
root.textContent = label === "hud" || label === "review" ? "" : "Vornask 主窗口：按住说话，松开就是写好的";
if (label !== "hud" && label !== "review") {
  invoke("get_settings").finally(() => invoke("main_ready"));
}
