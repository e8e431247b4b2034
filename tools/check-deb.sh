#!/usr/bin/env bash
# Tries the .deb as a user on a fresh Debian 12 would, in a minimal root of its own (debootstrap
# --variant=minbase, with man-db added, kept in build-deb/check/base between runs and copied
# afresh for each check):
#   - apt-get install ./the.deb pulls in only what the package depends on (and what those
#     depend on or recommend);
#   - the five programs are on the PATH, noter takes a picture and records a video (through the
#     packaged video module), amdplay plays the installed example module headless, man shows
#     the pages;
#   - apt-get remove leaves none of the package's files, and with the packages it pulled in
#     removed again the root is as it was.
#   tools/check-deb.sh [DEB]      (without DEB: tools/build-deb.sh builds it first)
# Needs root and the network to a Debian mirror (the first run takes a few minutes). The mirror
# is the one this machine's apt uses, or MIRROR=URL.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "check-deb: $*"; }
die() { echo "check-deb: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap and chroot)"
if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  tools/build-deb.sh
  deb=$(realpath build-deb/noter-advert_*.deb)
fi
[ -f "$deb" ] || die "no package file $deb"
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)

. tools/debian-root.sh

work=$PWD/build-deb/check
base=$work/base
root=$work/root
mkdir -p "$work"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
              PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
unmount() { if mountpoint -q "$root/proc"; then umount "$root/proc"; fi; }
trap unmount EXIT

if [ ! -f "$base/.ready" ]; then
  make_base "$base" "$work/debootstrap.log"
  # A user who reads manual pages has man.
  chroot "$base" /usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends man-db >"$work/base-man-db.log" 2>&1 ||
    die "installing man-db in the base failed; see $work/base-man-db.log"
  chroot "$base" apt-get clean
  touch "$base/.ready"
fi

unmount
rm -rf --one-file-system "$root"
cp -a "$base" "$root"
mount -t proc proc "$root/proc"

# The installed packages, and every path below /usr and /etc but the backups that useradd and
# groupadd leave of the user database (dbus, a dependency of SDL's, adds its system user).
snapshot() {
  in_root dpkg-query -W -f '${binary:Package}\n' | sort >"$work/$1.packages"
  (cd "$root" && find usr etc -xdev | grep -v -x -E 'etc/(passwd|group|shadow|gshadow)-' | sort) \
    >"$work/$1.paths"
}
snapshot before
cp "$deb" "$root/tmp/"
say "apt-get install ./$(basename "$deb")"
in_root sh -c "cd /tmp && apt-get install -y ./$(basename "$deb")" >"$work/install.log" 2>&1 ||
  die "apt-get install failed; see $work/install.log"
snapshot installed

faults=0
fault() { echo "check-deb: FAULT: $*" >&2; faults=$((faults + 1)); }

# What the install pulled in: only the package and what it needs.
comm -13 "$work/before.packages" "$work/installed.packages" >"$work/pulled.packages"
python3 - "$root/var/lib/dpkg/status" "$package" "$work/pulled.packages" <<'EOF' || fault "the install pulled in packages the package does not need"
import re, sys
status, package, pulled = sys.argv[1], sys.argv[2], sys.argv[3]
installed, provides = {}, {}
for stanza in open(status, encoding="utf-8").read().split("\n\n"):
    fields = dict(re.findall(r"^([\w-]+): ?(.*(?:\n .*)*)", stanza, re.M))
    if "install ok installed" not in fields.get("Status", ""):
        continue
    name = fields["Package"]
    installed[name] = fields
    for p in re.split(r"\s*,\s*", fields.get("Provides", "")):
        if p:
            provides.setdefault(p.split()[0], []).append(name)
def needs(name):
    out = []
    for field in ("Pre-Depends", "Depends", "Recommends"):
        for group in re.split(r"\s*,\s*", installed[name].get(field, "").replace("\n", " ")):
            for alt in group.split("|"):
                alt = alt.split()[0].split(":")[0] if alt.strip() else ""
                out += [alt] if alt in installed else provides.get(alt, [])
    return out
reached, todo = set(), [package]
while todo:
    name = todo.pop()
    if name not in reached:
        reached.add(name)
        todo += needs(name)
names = [l.strip().split(":")[0] for l in open(pulled) if l.strip()]
extra = [n for n in names if n not in reached]
print("check-deb: the install added %d packages: %s" % (len(names), " ".join(sorted(names))))
if package not in names:
    sys.exit("check-deb: %s itself is not installed" % package)
if extra:
    sys.exit("check-deb: not needed by %s: %s" % (package, " ".join(extra)))
EOF

# The programs as a user calls them.
for program in noter advert amdplay vga_script planar_demo; do
  where=$(in_root sh -c "command -v $program" || true)
  [ "$where" = "/usr/bin/$program" ] || fault "$program is not on the PATH (found '$where')"
  said=$(in_root "$program" --version 2>&1 || true)
  [ "$said" = "$program $version" ] || fault "$program --version says '$said', the package is $version"
done

mkdir -p "$root/tmp/run"
status=0
in_root sh -c "cd /tmp/run && noter --headless --until 3000 --shot 2000" >"$work/noter.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fault "noter --headless --until 3000 --shot 2000 ended with status $status"
shot=$root/tmp/run/shot-2000.png
if [ ! -f "$shot" ]; then
  fault "noter wrote no shot-2000.png"
elif [ "$(od -An -tx1 -N24 "$shot" | tr -d ' \n')" != "89504e470d0a1a0a0000000d4948445200000168000000f0" ]; then
  fault "shot-2000.png is not a 360 x 240 PNG"
fi

status=0
in_root sh -c "cd /tmp/run && noter --headless --until 1000 --video v.mkv" >"$work/video.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fault "noter --headless --until 1000 --video v.mkv ended with status $status: $(head -c 300 "$work/video.log")"
[ "$(head -c 4 "$root/tmp/run/v.mkv" 2>/dev/null | od -An -tx1 | tr -d ' ')" = "1a45dfa3" ] ||
  fault "noter wrote no Matroska file v.mkv (the video module)"

status=0
in_root sh -c "cd /tmp/run && amdplay --headless --until 3000 --wav x.wav \
  /usr/share/$package/examples/advert_tune.amd" >"$work/amdplay.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fault "amdplay on the example module ended with status $status"
wav=$root/tmp/run/x.wav
# 3 s at 49716 Hz, 16-bit mono: close to 298 kB of samples after the header.
size=$(stat -c %s "$wav" 2>/dev/null || echo 0)
if [ "$(head -c 4 "$wav" 2>/dev/null)" != "RIFF" ] || [ "$size" -lt 290000 ]; then
  fault "amdplay wrote no 3 s WAV (x.wav has $size bytes)"
fi

for page in noter advert amdplay vga_script planar_demo; do
  text=$(in_root env MANPAGER=cat MANWIDTH=80 man "$page" 2>&1 || true)
  grep -q -e '--headless' <<<"$text" && grep -q '^NAME' <<<"$text" ||
    fault "man $page does not show the page: $(head -n 3 <<<"$text")"
done
man_noter=$(in_root env MANPAGER=cat MANWIDTH=80 man noter 2>/dev/null | head -n 1 || true)
say "man noter: $man_noter"

# Remove: nothing of the package stays.
in_root dpkg-query -L "$package" | sort >"$work/files"
say "apt-get remove $package"
in_root apt-get remove -y "$package" >"$work/remove.log" 2>&1 || die "apt-get remove failed; see $work/remove.log"
state=$(in_root dpkg-query -W -f '${db:Status-Abbrev}' "$package" 2>/dev/null || true)
[ -z "$state" ] || [ "${state:0:2}" = "un" ] || fault "after apt-get remove dpkg still knows $package as '$state'"
while read -r path; do
  [ "$path" = "/." ] && continue
  if [ -e "$root$path" ] && ! [ -d "$root$path" ]; then
    fault "left after apt-get remove: $path"
  elif [ -d "$root$path" ] && ! grep -qx "${path#/}" "$work/before.paths"; then
    fault "directory left after apt-get remove: $path"
  fi
done <"$work/files"

# With what it pulled in removed as well, the root is as it was.
in_root apt-get autoremove --purge -y >"$work/autoremove.log" 2>&1 ||
  die "apt-get autoremove failed; see $work/autoremove.log"
snapshot removed
diff -u "$work/before.packages" "$work/removed.packages" >"$work/packages.diff" ||
  fault "the packages differ from before the install: $(tr '\n' ' ' <"$work/packages.diff")"
diff "$work/before.paths" "$work/removed.paths" >"$work/paths.diff" ||
  fault "paths below /usr or /etc differ from before the install: $(head -n 20 "$work/paths.diff" | tr '\n' ' ')"

unmount
if [ "$faults" -ne 0 ]; then
  die "$faults faults; the root is kept in $root, logs in $work"
fi
rm -rf --one-file-system "$root"
say "$package $version: installed, used and removed cleanly"
