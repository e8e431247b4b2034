# Sourced by tools/check-deb.sh and tools/check-fresh.sh: the pieces of a fresh, minimal Debian 12
# root that both make. Each script defines say() and die() first.

# debootstrap, installed when missing.
need_debootstrap() {
  if ! command -v debootstrap >/dev/null 2>&1; then
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  fi
}

# The mirror of this machine's apt sources, unless MIRROR names one (empty: debootstrap's own).
debian_mirror() {
  local mirror=${MIRROR:-}
  if [ -z "$mirror" ]; then
    mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
             grep -v -e security -e '^$' | head -n 1 || true)
  fi
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)
  fi
  printf '%s' "$mirror"
}

# make_base DIR LOG: debootstrap --variant=minbase bookworm into DIR, once (DIR/.ready marks a
# finished one, kept between runs); what it printed goes to LOG.
make_base() {
  local base=$1 log=$2
  [ -f "$base/.ready" ] && return 0
  need_debootstrap
  say "debootstrap --variant=minbase bookworm into $base (takes a few minutes)"
  rm -rf --one-file-system "$base"
  # shellcheck disable=SC2046 # no mirror: no argument
  debootstrap --variant=minbase bookworm "$base" $(debian_mirror) >"$log" 2>&1 ||
    die "debootstrap failed; see $log"
}
