/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The desktop program embeds index.html (the main window), app-icon.svg, the scripts under
// assets/ and one stylesheet for this page, and the floating windows' page built apart
// (vite.floating.config.ts). The first page's script holds only what the main window's first
// page needs; the other pages come in scripts of their own, fetched when needed. All of this
// page's styles stay in one stylesheet that index.html loads, so a script fetched later never
// shows its view unstyled for a moment. The files are named after their content, which ties
// index.html to the files of its own build.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        // The interface's Chinese texts as escapes: a script with one character beyond Latin-1
        // is held and parsed by the engine as two-byte text, which made compiling the first
        // page's script about an eighth slower.
        charset: "ascii",
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    setupFiles: ["tests/setup.ts"],
    restoreMocks: true,
    // A safety limit only: a test that renders hundreds of rows takes its time on a
    // loaded machine, and that is no failure.
    testTimeout: 60_000,
    // A simulated browser costs seconds to set up per test file, far more than most files'
    // tests take, so only the files that render (.tsx) get one. A .ts test file that
    // reads the window asks for it with a "@vitest-environment jsdom" comment.
    projects: [
      { extends: true, test: { name: "logic", environment: "node", include: ["tests/**/*.test.ts"] } },
      { extends: true, test: { name: "dom", environment: "jsdom", include: ["tests/**/*.test.tsx"] } },
    ],
  },
});
