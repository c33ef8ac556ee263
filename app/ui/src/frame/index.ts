// What the frame offers the screens.
export { Dialog, type DialogProps } from "./Dialog";
export { EmptyState } from "./EmptyState";
export { ErrorPanel } from "./ErrorPanel";
export { Icon } from "./Icon";
export { BrandIcon } from "./BrandIcon";
export { ReportDialog } from "./ReportDialog";
export { Spinner } from "./Spinner";
export { usePrepare, type PrepareContextValue } from "./prepare";
export { dismissToast, showError, showToast, type Toast } from "./toasts";
export { managedInstall } from "./GameBox";
