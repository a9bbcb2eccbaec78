/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The desktop program embeds index.html (the main window), floating.html (the HUD and the
// review window, drawn without React), app-icon.svg, the scripts under assets/ and one
// stylesheet. The first page's script holds only what the main window's first page needs;
// the other pages come in scripts of their own, fetched when needed. All styles stay in one
// stylesheet that both pages load, so a script fetched later never shows its view unstyled
// for a moment. The files are named after their content, which ties each page to the files
// of its own build.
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
      input: { index: "index.html", floating: "floating.html" },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        // What both pages' first scripts import (the link to the program, its commands, the
        // appearance), in one script rather than one per module.
        manualChunks: (id) => (/\/src\/(bridge|api|errors|appearance)\.ts$/.test(id) ? "shared" : undefined),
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
