#!/usr/bin/env bash
# The Debian package as a server administrator meets it: made by
# scripts/package, judged by lintian, installed with apt-get, its programs run
# from the installed files, upgraded over kept settings, removed and purged,
# leaving only what the purge rules keep.
#   package_test.sh SOURCE_DIR TEST_BIN_DIR   (as root; zunfe-demo in TEST_BIN_DIR)
set -euo pipefail
src=$1 testbin=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# The test installs and purges the package: never over an administrator's own.
if dpkg -s zunfe >/dev/null 2>&1; then fail "zunfe is installed on this machine; the test would replace it"; fi
if [[ -e /etc/zunfe || -e /var/lib/zunfe ]]; then fail "/etc/zunfe or /var/lib/zunfe exists; the test would purge it"; fi
work=$(mktemp -d)
cleanup() {
  if dpkg -s zunfe >/dev/null 2>&1; then apt-get purge -y zunfe >/dev/null 2>&1 || true; fi
  rm -rf "$work" /var/lib/zunfe /etc/zunfe
}
trap cleanup EXIT

step "build"
deb=$("$src/scripts/package" | tail -1)
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^project(ZUNFe VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[[ $deb == "$src/build/package/zunfe_${version}_${arch}.deb" && -f $deb ]] || fail "package file: $deb"

step "lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" || fail "lintian found errors"

step "dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends"
# Computed from the programs' links, not listed by hand.
for lib in libc6 libstdc++6 libxmlsec1 libsoci-core libcurl4 libcairo2 libzint libqt6widgets6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done

step "install"
apt-get install -y "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
id zunfe >/dev/null || fail "no zunfe user"
[[ $(stat -c '%U %G %a' /etc/zunfe) == "zunfe zunfe 750" ]] || fail "/etc/zunfe: $(stat -c '%U %G %a' /etc/zunfe)"
[[ $(stat -c '%U %G %a' /var/lib/zunfe) == "zunfe zunfe 750" ]] || fail "/var/lib/zunfe"
[[ $(readlink /etc/zunfe/Schemas) == /usr/lib/zunfe/Schemas ]] || fail "/etc/zunfe/Schemas"
unit=$(dpkg -L zunfe | grep '/systemd/system/zunfe.service$') || fail "no unit"
[[ $(systemctl is-enabled zunfe.service 2>&1 || true) == disabled ]] || fail "the unit is enabled on install"
[[ -f /usr/share/doc/zunfe/ZUNFe.ini.example && -f /usr/share/doc/zunfe/README.md ]] || fail "documentation"
[[ -f /usr/share/zunfe/erp-schema/erp_postgresql.sql ]] || fail "ERP schema scripts"

step "installed programs at work"
cat >"$work/status.xml" <<'XML'
<consStatServ xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>
XML
/usr/lib/zunfe/zunfe-tool validate "$work/status.xml" || fail "zunfe-tool validate"
# The whole road on a demo ERP, every cycle a `zunfe --headless --cycles 1` of
# the installed service against the installed simulator.
"$testbin/zunfe-demo" --run "$work/demo" --sends 4 --programs /usr/lib/zunfe >"$work/demo.log" 2>&1 ||
  { tail -40 "$work/demo.log"; fail "demo on the installed programs"; }
grep -q "Every request ended as expected." "$work/demo.log" || fail "demo ended otherwise"
nfe=$(find "$work/demo/nfe" -name '*-nfe.xml' | head -1)
[[ -n $nfe ]] || fail "the demo left no note file"
/usr/lib/zunfe/zunfe-tool validate "$nfe" || fail "an authorized note of the installed service does not validate"

step "upgrade keeps the settings"
printf '; the administrator'"'"'s settings\n[Geral]\nFilial=07\n' >/etc/zunfe/ZUNFe.ini
chown zunfe: /etc/zunfe/ZUNFe.ini && chmod 600 /etc/zunfe/ZUNFe.ini
apt-get install -y --reinstall "$deb" >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log"; fail "reinstall"; }
grep -q 'Filial=07' /etc/zunfe/ZUNFe.ini || fail "the upgrade changed the settings"

step "remove keeps the settings"
dpkg -L zunfe >"$work/files"
apt-get remove -y zunfe >/dev/null 2>&1 || fail "apt-get remove"
grep -q 'Filial=07' /etc/zunfe/ZUNFe.ini || fail "removal took the settings"
[[ ! -e /usr/lib/zunfe/zunfe && ! -e /usr/bin/zunfe && ! -e $unit ]] || fail "removal left programs or the unit"

step "purge"
mkdir -p /var/lib/zunfe/nfe && echo '<nfeProc/>' >/var/lib/zunfe/nfe/issued-nfe.xml
apt-get purge -y zunfe >/dev/null 2>&1 || fail "apt-get purge"
[[ ! -e /etc/zunfe ]] || fail "purge left /etc/zunfe"
[[ -f /var/lib/zunfe/nfe/issued-nfe.xml ]] || fail "purge took the issued notes' files"
rm -rf /var/lib/zunfe
# Installed and purged again with no documents: the folder goes too.
apt-get install -y "$deb" >/dev/null 2>&1 || fail "second install"
apt-get purge -y zunfe >/dev/null 2>&1 || fail "second purge"
[[ ! -e /var/lib/zunfe && ! -e /etc/zunfe ]] || fail "purge left an empty folder"
dpkg -s zunfe >/dev/null 2>&1 && fail "dpkg still knows zunfe"
while read -r path; do
  [[ -d $path && ! -L $path ]] && continue   # shared folders (/usr/bin, ...) stay
  [[ -e $path || -L $path ]] && fail "left after purge: $path"
done <"$work/files"
for dir in /usr/lib/zunfe /usr/share/doc/zunfe /usr/share/zunfe; do
  [[ ! -e $dir ]] || fail "left after purge: $dir"
done
id zunfe >/dev/null 2>&1 && echo "the zunfe user stays, as Debian leaves system users"
echo "package: installed, used, upgraded, removed and purged"
