# Installs the page's npm packages from the lock file, unless node_modules was
# already installed from this very lock file: several build folders share the
# one app/ui tree, and a second `npm ci` would pull node_modules away from
# under a page build or test running from another folder.
#   cmake -DNPM=<npm> -DUI_DIR=<app/ui> -P UiDeps.cmake
set(lock "${UI_DIR}/package-lock.json")
set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(EXISTS "${installed}" AND NOT "${lock}" IS_NEWER_THAN "${installed}")
  return()
endif()
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
endif()
