import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The library is the screen the page opens on (see startScreen). Its script is
// fetched beside the entry's, instead of after the entry has run, so the first
// frame does not wait for a second round of fetching.
function preloadOpeningScreen(): Plugin {
  return {
    name: "preload-opening-screen",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find((c) => c.type === "chunk" && c.name === "LibraryScreen");
        if (!chunk) return html;
        return html.replace("</head>", `  <link rel="modulepreload" crossorigin href="/${chunk.fileName}">\n  </head>`);
      },
    },
  };
}

// The shell embeds the built page (the C++ build and the browser tests each
// name their own --outDir; dist/ is only a plain `npm run build`'s) and serves
// it under a strict content-security policy:
// no inline script, no inline style, so nothing may be inlined into the entry
// document and the module-preload helper must not fetch().
export default defineConfig({
  plugins: [react(), preloadOpeningScreen()],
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
