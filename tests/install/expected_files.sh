# Sourced by the install and package tests: what an installation holds, relative to its prefix.
# expectedFiles WITH_VELMO: one path a line, sorted; WITH_VELMO is 1 when the desktop program is built.
expectedFiles() {
  {
    printf '%s\n' bin/velmo-cli bin/tamrin-sim \
      share/man/man1/velmo-cli.1 share/man/man1/tamrin-sim.1 \
      share/bash-completion/completions/velmo-cli share/doc/velmo/README.md
    if [ "$1" = 1 ]; then
      printf '%s\n' bin/velmo share/man/man1/velmo.1 share/applications/velmo.desktop \
        share/icons/hicolor/scalable/apps/velmo.svg
      local size
      for size in 16 32 48 64 128 256; do printf '%s\n' "share/icons/hicolor/${size}x$size/apps/velmo.png"; done
    fi
  } | LC_ALL=C sort
}
