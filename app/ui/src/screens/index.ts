// Every screen of the page, each in its own folder.
export { GameScreen } from "./game/GameScreen";
export { LibraryScreen } from "./library/LibraryScreen";
export { CheckDialog } from "./library/CheckDialog";
export { DiscoverScreen } from "./discover/DiscoverScreen";
export { WorldsScreen } from "./worlds/WorldsScreen";
export { ServersScreen } from "./servers/ServersScreen";
export { DoctorScreen } from "./doctor/DoctorScreen";
export { SettingsScreen } from "./settings/SettingsScreen";
export { AboutScreen } from "./about/AboutScreen";
export { FirstRunScreen } from "./first/FirstRunScreen";
