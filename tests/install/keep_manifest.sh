# Sourced by the checks that install the build somewhere else (a staging tree, a package): the
# build's install_manifest.txt, which such an install rewrites, is put back as it was when the
# check ends, since it lists what a real `cmake --install` put down and what an uninstall removes.
# keep_manifest BUILD_DIR
keep_manifest() {
  kept_manifest="$1/install_manifest.txt"
  kept_copy="$(mktemp)"
  if [ -f "$kept_manifest" ]; then
    cp -p "$kept_manifest" "$kept_copy"
  else
    rm -f "$kept_copy"
  fi
  trap restore_manifest EXIT
}
restore_manifest() {
  if [ -f "$kept_copy" ]; then
    mv -f "$kept_copy" "$kept_manifest"
  else
    rm -f "$kept_manifest"
  fi
}
