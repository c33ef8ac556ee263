import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The shell embeds dist/ and serves it under a strict content-security policy:
// no inline script, no inline style, so nothing may be inlined into the entry
// document and the module-preload helper must not fetch().
export default defineConfig({
  plugins: [react()],
  base: "/",
  server: { port: 1421, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    // The two small brand pictures travel inside the main script; the 60 px one
    // stays a file of its own.
    assetsInlineLimit: (file: string) => !file.includes("orv-tron-60"),
    rollupOptions: {
      output: {
        // Language chunks are named after their code (de-<hash>.js).
        chunkFileNames: "assets/[name]-[hash].js",
      },
    },
  },
});
