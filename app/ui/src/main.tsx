import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { invoke } from "./shell";

function AppInfo() {
  const [info, setInfo] = useState<string>("");
  useEffect(() => {
    invoke<{ productName: string; version: string }>("app_info")
      .then((r) => setInfo(`${r.productName} ${r.version}`))
      .catch((e) => setInfo(String(e?.message ?? e)));
  }, []);
  return <p data-app-info>{info}</p>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppInfo />
  </StrictMode>,
);
