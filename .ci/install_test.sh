#!/usr/bin/env bash
# install.sh's own behaviour, without touching the machine's packages: with
# everything installed it prints nothing and changes nothing; with lists of
# its own (CORE_PACKAGE_LISTS) holding packages that are not installed, it
# names exactly those and the commands it would run (--check), adds a foreign
# architecture only for a package that needs it, refuses a list that does not
# exist; run by a user who is neither root nor has sudo, it says what to
# install as root and stops, and by one with sudo it runs apt-get through
# sudo (a stand-in that records the commands).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "install_test: $*" >&2
  exit 1
}

# run_install EXPECTED_STATUS ARGS...: install.sh's output (both streams) in $out.
run_install() {
  local expected=$1 status=0
  shift
  out=$("$@" 2>&1) || status=$?
  [ "$status" = "$expected" ] || { echo "$out"; fail "'$*' exited $status, not $expected"; }
}

# 1. This machine has every package of every list (.ci/run installs them first).
started=$(date +%s%N)
run_install 0 bash .ci/install.sh
took=$((($(date +%s%N) - started) / 1000000))
[ -z "$out" ] || { echo "$out"; fail "install.sh printed something with nothing to install"; }
run_install 0 bash .ci/install.sh --check --all
[ -z "$out" ] || { echo "$out"; fail "install.sh --check --all found something to install"; }
echo "install_test: nothing to install: no output, exit 0 ($took ms)"

# 2. Lists of its own: one installed package (bash) beside two that exist nowhere.
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
chmod 755 "$lists"
printf '# the base list\nbash core-test-absent-one\n' >"$lists/packages.txt"
printf 'core-test-absent-two:armhf bash\n' >"$lists/packages-extra.txt"
export CORE_PACKAGE_LISTS=$lists

run_install 1 bash .ci/install.sh --check
grep -qxF 'install.sh: 1 packages to install: core-test-absent-one' <<<"$out" ||
  { echo "$out"; fail "--check did not name exactly the missing package"; }
grep -qxF '    apt-get install -y -qq --no-install-recommends core-test-absent-one' <<<"$out" ||
  { echo "$out"; fail "--check did not show the apt-get command"; }
if grep -q 'add-architecture' <<<"$out"; then echo "$out"; fail "an architecture was added for nothing"; fi

run_install 1 bash .ci/install.sh --check extra
grep -qxF 'install.sh: 2 packages to install: core-test-absent-one core-test-absent-two:armhf' <<<"$out" ||
  { echo "$out"; fail "--check extra did not name both missing packages"; }
if ! grep -qxF 'armhf' <<<"$(dpkg --print-foreign-architectures)"; then
  grep -qxF '    dpkg --add-architecture armhf' <<<"$out" ||
    { echo "$out"; fail "--check extra did not add the armhf architecture"; }
fi
echo "install_test: missing packages named, with the commands to run: ok"

run_install 2 bash .ci/install.sh --check nosuchstep
grep -qF "no package list $lists/packages-nosuchstep.txt" <<<"$out" ||
  { echo "$out"; fail "a missing list was not named"; }
echo "install_test: a list that does not exist is refused: ok"

# 3. Neither root nor sudo: as the user nobody, with a PATH that has no sudo.
if [ "$(id -u)" -ne 0 ]; then
  echo "install_test: not root: the run as another user is left out"
  exit 0
fi
bin="$lists/bin"
mkdir "$bin"
for tool in bash dpkg dpkg-query apt-get sed tr sort grep id dirname env; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
run_install 1 setpriv --reuid=65534 --regid=65534 --clear-groups \
  env -i PATH="$bin" CORE_PACKAGE_LISTS="$lists" bash .ci/install.sh
if ! grep -qxF 'install.sh: not root, and no sudo: as root, run' <<<"$out" ||
   ! grep -qxF '    apt-get install -y -qq --no-install-recommends core-test-absent-one' <<<"$out"; then
  echo "$out"
  fail "without root and sudo, install.sh did not say what to install"
fi
echo "install_test: neither root nor sudo: says what to run as root, exit 1: ok"

# 4. Not root, with sudo: each command goes through sudo (a stand-in that only
# records what it was asked to run).
cat >"$bin/sudo" <<'SUDO'
#!/bin/bash
echo "$*" >>"$SUDO_LOG"
SUDO
chmod 755 "$bin/sudo"
touch "$lists/sudo.log"
chmod 666 "$lists/sudo.log"
run_install 0 setpriv --reuid=65534 --regid=65534 --clear-groups \
  env -i PATH="$bin" CORE_PACKAGE_LISTS="$lists" SUDO_LOG="$lists/sudo.log" bash .ci/install.sh
expected='env DEBIAN_FRONTEND=noninteractive apt-get update -qq
env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends core-test-absent-one'
if [ "$(cat "$lists/sudo.log")" != "$expected" ] || ! grep -qxF 'install.sh: not root: installing with sudo' <<<"$out"; then
  echo "$out"
  cat "$lists/sudo.log"
  fail "not root, install.sh did not run apt-get through sudo"
fi
echo "install_test: not root, with sudo: apt-get update and install through sudo: ok"
