# The Debian packages: build them with Debian's build flags, check them with
# lintian, unpack them into an empty root, build and run the consumer against
# that root alone, and use the Python module from it.
set -euo pipefail
build=build/packages
root="$PWD/$build/root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

rm -rf "$build"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVANTRA_TESTS=OFF -DVANTRA_EXAMPLES=OFF -DVANTRA_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
  "-DCMAKE_COMPILE_WARNING_AS_ERROR=${VANTRA_WERROR:-OFF}"
cmake --build "$build"
for library in hwmath cancelmath python; do
  (cd "$build" && cpack --config "CPackConfig-$library.cmake")
done
unset CFLAGS CPPFLAGS CXXFLAGS LDFLAGS

mapfile -t debs < <(find "$build" -maxdepth 1 -name '*.deb' | sort)
if ((${#debs[@]} != 5)); then
  echo "expected 5 packages, found: ${debs[*]}" >&2
  exit 1
fi
for deb in "${debs[@]}"; do
  echo "-- $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version):" \
    "Depends: $(dpkg-deb -f "$deb" Depends)"
  # Warnings fail too: maintscript-calls-ldconfig among them, since a trigger runs it.
  lintian --fail-on error,warning --display-level '>=pedantic' "$deb"
done
# The packages that a program's author installs carry the README, the guides and the examples.
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  [[ "$package" == *-dev || "$package" == python3-* ]] || continue
  for file in README.md docs/fir-fit.md examples/measurement_host.cpp; do
    dpkg-deb -c "$deb" | grep " \./usr/share/doc/$package/$file\$" >/dev/null || {
      echo "$package lacks /usr/share/doc/$package/$file" >&2
      exit 1
    }
  done
done

# No two packages own the same file, and the five install together here.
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
    ldd "$build/consumer/$consumer" | grep "$library => $libdir/$library " >/dev/null || {
      echo "$consumer does not load $library from the unpacked packages" >&2
      ldd "$build/consumer/$consumer" >&2
      exit 1
    }
  done
  "$build/consumer/$consumer"
done
# The module imports from the root, outside the build tree, and calls the
# libraries it was packaged with.
env -i PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" \
  /usr/bin/python3 -c "
import vantra
assert vantra.__file__.startswith('$root/'), vantra.__file__
assert vantra.IPMath.CalculateBeta(0, 20, 0) == 10.0
assert vantra.NPRIP.CalculateFinalPower(0, 0, -30, -20) == -30
print('-- python3-vantra', vantra.__version__, 'imports from', vantra.__file__)"
# mypy finds the package's types where Python finds the package, with no
# MYPYPATH: py.typed and the stub travel in the package. The Python step's
# mypy run checks a user's code against the same files in the build tree.
for file in py.typed __init__.pyi; do
  cmp "python/vantra/$file" "$root/usr/lib/python3/dist-packages/vantra/$file"
done
module=$(find "$root/usr/lib/python3/dist-packages/vantra" -name '_vantra*.so')
for library in libhwmath.so.1 libcancelmath.so.1; do
  env -i LD_LIBRARY_PATH="$libdir" ldd "$module" | grep "$library => $libdir/$library " >/dev/null || {
    echo "the Python module does not load $library from the unpacked packages" >&2
    exit 1
  }
done
echo "-- packages built, checked and used: ${debs[*]##*/}"
