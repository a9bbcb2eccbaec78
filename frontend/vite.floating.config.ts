import { defineConfig, type Plugin } from "vite";

// The floating windows' page (floating.html: the HUD and the review window). Those two pages
// stay loaded for as long as the program runs, so they are built apart from the main window's
// and kept small: one script without React, and a stylesheet of their own. The script is a
// classic one, which the engine runs without its module loader and that loader's memory. Both
// files are named after their content, like the main page's.
function classic_script(): Plugin {
  return {
    name: "vornask-classic-script",
    enforce: "post",
    transformIndexHtml(html) {
      return html
        .replace(/<script type="module" crossorigin src=/g, "<script defer src=")
        .replace(/<link rel="stylesheet" crossorigin href=/g, '<link rel="stylesheet" href=');
    },
  };
}

export default defineConfig({
  base: "/",
  publicDir: false,
  plugins: [classic_script()],
  build: {
    emptyOutDir: false,
    reportCompressedSize: false,
    assetsInlineLimit: 0,
    modulePreload: false,
    // The styles in a file of their own rather than put in place by the script.
    cssCodeSplit: false,
    rollupOptions: {
      input: "floating.html",
      output: {
        format: "iife",
        // Held as one-byte text by the engine, as the main page's scripts are (vite.config.ts).
        charset: "ascii",
        entryFileNames: "assets/floating-[hash].js",
        assetFileNames: "assets/floating-[hash][extname]",
      },
    },
  },
});
