// Starts the page: one query cache for the life of the page, then the root.
// When the shell handed the settings over with the page, the cache starts with
// them and the document gets their looks and language before the first render,
// so the first frame drawn is the real one; the screen the page opens on is
// loaded meanwhile (the library's script comes with the entry's).
import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { createQueryClient, seedHandedSettings } from "./api/cache";
import { AppRoot } from "./frame/AppRoot";
import { prepareDocument } from "./frame/documentSettings";
import { loadScreen } from "./frame/lazyScreens";
import { startScreen } from "./frame/screens";
import "./styles/app.css";

const queryClient = createQueryClient();
const handed = seedHandedSettings(queryClient);
const ignore = () => undefined;

await Promise.all([
  handed ? prepareDocument(handed) : undefined,
  loadScreen(handed && !handed.firstRunDone ? "first" : startScreen(window.location.search)).catch(ignore),
]);

// Rendered at once rather than in a task of its own: nothing else is waiting.
const root = createRoot(document.getElementById("root")!);
flushSync(() =>
  root.render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <AppRoot />
      </QueryClientProvider>
    </StrictMode>,
  ),
);
