#!/usr/bin/env bash
# Builds a release: the four executables in dist/, and dist/SHA256SUMS with
# their checksums.
#
#   dist/kelvane-linux-amd64        Linux, x86-64
#   dist/kelvane-linux-arm64        Linux, arm64 (aarch64)
#   dist/kelvane-windows-386.exe    Windows, 32-bit x86
#   dist/kelvane-windows-amd64.exe  Windows, x86-64
#
# usage: scripts/release.sh [--reproduce] [TARGET...]
#   TARGET is linux-amd64, linux-arm64, windows-386 or windows-amd64; none
#   names all four. SHA256SUMS is written when all four are built; a run for
#   some of them prints their checksums only.
#   --reproduce builds the same targets a second time, in a copy of the work
#   tree at another path and with the dependencies built anew from their
#   sources in an empty cache, and fails unless every executable (and every
#   dependency archive) comes out byte for byte the same.
#
# Every build is reproducible (KELVANE_REPRODUCIBLE): its date is the
# commit's (SOURCE_DATE_EPOCH), no folder the tree or the build happens to
# be in is compiled in, archives hold no times or owners, and the Windows
# executables carry no time. Each executable is asked for its metadata (the
# Linux arm64 one under the emulator, the Windows ones under wine) and must
# report the version in VERSION.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
started=$SECONDS

all=(linux-amd64 linux-arm64 windows-386 windows-amd64)
targets=()
reproduce=0
check=1
for arg in "$@"; do
  case "$arg" in
    --reproduce) reproduce=1 ;;
    # The second build of --reproduce: the first one has checked the
    # versions, and the bytes are compared.
    --no-version-check) check=0 ;;
    linux-amd64 | linux-arm64 | windows-386 | windows-amd64) targets+=("$arg") ;;
    *) echo "usage: $0 [--reproduce] [linux-amd64|linux-arm64|windows-386|windows-amd64]..." >&2; exit 2 ;;
  esac
done
((${#targets[@]} > 0)) || targets=("${all[@]}")

file_of() {
  case "$1" in
    windows-*) echo "kelvane-$1.exe" ;;
    *) echo "kelvane-$1" ;;
  esac
}

version="$(head -1 VERSION)"
if git rev-parse --git-dir >/dev/null 2>&1; then
  commit="$(git rev-parse HEAD)"
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
  if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
    echo "release: the work tree has changes that are not committed; these executables are not commit $commit's" >&2
  fi
elif [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  echo "release: not a git work tree, and SOURCE_DATE_EPOCH is not set" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH
# What a build may read from its surroundings besides the tree: the order of
# listings and the text of messages by the locale, dates by the zone.
export LC_ALL=C TZ=UTC

mkdir -p dist
for target in "${targets[@]}"; do
  target_started=$SECONDS
  case "$target" in
    linux-amd64)
      static_deps="$(scripts/linux-deps.sh)"
      cmake --fresh -S . -B build-release/linux-amd64 -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON \
        -DKELVANE_STATIC_DEPS="$static_deps" -DKELVANE_REPRODUCIBLE=ON -DKELVANE_TESTS=OFF \
        -DKELVANE_WITH_SIM=OFF -DKELVANE_WITH_DEVHOST=OFF >/dev/null
      cmake --build build-release/linux-amd64 -j"$(nproc)" --target kelvane
      strip -o dist/kelvane-linux-amd64 build-release/linux-amd64/kelvane
      ;;
    linux-arm64) scripts/build-linux-arm64.sh --release ;;
    windows-386) scripts/build-windows.sh i686 --release ;;
    windows-amd64) scripts/build-windows.sh x86_64 --release ;;
  esac
  echo "release: dist/$(file_of "$target") in $((SECONDS - target_started)) s" >&2
done

# Each executable reports VERSION's version in its metadata.
metadata_version() {
  local file="dist/$(file_of "$1")"
  case "$1" in
    linux-amd64) "$file" SendMetadata ;;
    linux-arm64) qemu-aarch64-static "$file" SendMetadata ;;
    windows-386) (source scripts/wine-env.sh i686 && "$KELVANE_WINE" "$file" SendMetadata) ;;
    windows-amd64) (source scripts/wine-env.sh x86_64 && "$KELVANE_WINE" "$file" SendMetadata) ;;
  esac | python3 -c 'import json, sys; v = json.load(sys.stdin)["Version"]; print("%d.%d.%d" % (v["Major"], v["Minor"], v["Build"]))'
}
if ((check)); then
  for target in "${targets[@]}"; do
    reported="$(metadata_version "$target")"
    if [[ "$reported" != "$version" ]]; then
      echo "release: dist/$(file_of "$target") reports version $reported, VERSION says $version" >&2
      exit 1
    fi
  done
  echo "release: every executable reports version $version" >&2
fi

files=()
for target in "${targets[@]}"; do files+=("$(file_of "$target")"); done
if ((${#targets[@]} == ${#all[@]})); then
  (cd dist && sha256sum "${files[@]}" >SHA256SUMS)
  echo "release: dist/SHA256SUMS" >&2
  cat dist/SHA256SUMS
else
  (cd dist && sha256sum "${files[@]}")
  # A release's list that these files no longer match goes.
  if [[ -f dist/SHA256SUMS ]] && ! (cd dist && sha256sum --check --ignore-missing --quiet SHA256SUMS) >/dev/null 2>&1; then
    rm dist/SHA256SUMS
    echo "release: removed dist/SHA256SUMS, which these executables no longer match" >&2
  fi
fi

if ((reproduce)); then
  # The same files at another path: the tracked files as they are now, and
  # the files not yet added that git would not ignore. Their times are the
  # copy's, as a checkout's would be.
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/kelvane-reproduce.XXXXXX")"
  trap 'rm -rf "$scratch"' EXIT
  copy="$scratch/elsewhere/kelvane"
  mkdir -p "$copy"
  git ls-files -z --cached --others --exclude-standard |
    (while IFS= read -r -d '' f; do [[ -e "$f" || -L "$f" ]] && printf '%s\0' "$f"; done) |
    tar -C "$root" --null -T - -cf - | tar -C "$copy" -m -xf -
  echo "release: building again in $copy, with the dependencies built anew" >&2
  # The same commit date, as a copy without the repository's history would
  # not find it.
  (cd "$copy" && XDG_CACHE_HOME="$scratch/cache" SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
    scripts/release.sh --no-version-check "${targets[@]}") >"$scratch/second.log" 2>&1 ||
    { tail -40 "$scratch/second.log" >&2; echo "release: the second build failed" >&2; exit 1; }

  differ=0
  for file in "${files[@]}"; do
    if cmp -s "dist/$file" "$copy/dist/$file"; then
      echo "release: $file: the same bytes ($(sha256sum <"dist/$file" | cut -c1-16)…)" >&2
    else
      echo "release: $file DIFFERS between the two builds; first differing bytes:" >&2
      cmp -l "dist/$file" "$copy/dist/$file" | head -5 >&2 || true
      differ=1
    fi
  done
  # The dependencies built from source: each archive of the first build's
  # cache against the one built anew.
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/kelvane"
  while IFS= read -r -d '' archive; do
    relative="${archive#"$scratch/cache/kelvane/"}"
    if [[ ! -f "$cache/$relative" ]]; then
      echo "release: $relative was not built by the first build" >&2
      differ=1
    elif ! cmp -s "$archive" "$cache/$relative"; then
      echo "release: the dependency archive $relative DIFFERS between the two builds" >&2
      differ=1
    fi
  done < <(find "$scratch/cache/kelvane" -name '*.a' -path '*/lib/*' -print0)
  if ((differ)); then
    echo "release: NOT reproducible" >&2
    exit 1
  fi
  echo "release: reproducible: both builds gave the same bytes" >&2
fi
echo "release: $((SECONDS - started)) s" >&2
