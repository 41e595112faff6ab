# The Debian packages: build them with Debian's build flags, check them with
# lintian, unpack them into an empty root and build and run the consumer
# against that root alone.
set -euo pipefail
build=build/packages
root="$PWD/$build/root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

rm -rf "$build"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVANTRA_TESTS=OFF -DVANTRA_EXAMPLES=OFF "-DCMAKE_COMPILE_WARNING_AS_ERROR=${VANTRA_WERROR:-OFF}"
cmake --build "$build"
for library in hwmath cancelmath; do
  (cd "$build" && cpack --config "CPackConfig-$library.cmake")
done
unset CFLAGS CPPFLAGS CXXFLAGS LDFLAGS

mapfile -t debs < <(find "$build" -maxdepth 1 -name '*.deb' | sort)
if ((${#debs[@]} != 4)); then
  echo "expected 4 packages, found: ${debs[*]}" >&2
  exit 1
fi
for deb in "${debs[@]}"; do
  echo "-- $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version):" \
    "Depends: $(dpkg-deb -f "$deb" Depends)"
  lintian --fail-on error --display-level '>=pedantic' "$deb"
done

# No two packages own the same file, and the four install together here.
shared=$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}'; done |
  sort | uniq -d)
if [[ -n "$shared" ]]; then
  echo "files in more than one package: $shared" >&2
  exit 1
fi
dpkg --dry-run --install "${debs[@]}" >/dev/null

mkdir -p "$root"
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$root"
done
libdir="$root/usr/lib/$multiarch"
# The .pc files name /usr; the sysroot makes pkg-config read them below $root.
export PKG_CONFIG_LIBDIR="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
cmake -S tests/consumer -B "$build/consumer" -G Ninja \
  "-DCMAKE_PREFIX_PATH=$root/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
cmake --build "$build/consumer"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
for consumer in consumer_cmake consumer_pkgconfig; do
  # Both must have found the unpacked packages, not a library installed on this machine.
  for library in libhwmath.so.1 libcancelmath.so.1; do
    ldd "$build/consumer/$consumer" | grep -q "$library => $libdir/$library " || {
      echo "$consumer does not load $library from the unpacked packages" >&2
      ldd "$build/consumer/$consumer" >&2
      exit 1
    }
  done
  "$build/consumer/$consumer"
done
echo "-- packages built, checked and used: ${debs[*]##*/}"
