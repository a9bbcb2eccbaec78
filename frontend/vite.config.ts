/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The desktop program embeds exactly index.html, app-icon.svg, one script and one
// stylesheet, so the build must not split anything. The script and the stylesheet are
// named after their content, which ties index.html to the files of its own build.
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
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
        codeSplitting: false,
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
