#!/usr/bin/env bash
# Signs a Windows executable in place with Authenticode (SHA-256), using Debian's osslsigncode.
# The certificate comes from the environment: PELLANOVA_SIGN_PKCS12 (a PKCS#12 file holding the key and
# the certificate chain), PELLANOVA_SIGN_PASSWORD (its password; empty for none) and, optionally,
# PELLANOVA_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping server, so that the signature stays valid after
# the certificate expires). The password reaches osslsigncode in a file readable only by this user, not
# on its command line. osslsigncode writes the image's checksum over the signed file.
# Usage: sign.sh FILE
set -euo pipefail
file=$1
: "${PELLANOVA_SIGN_PKCS12:?no PKCS#12 file to sign with}"
[ -f "$PELLANOVA_SIGN_PKCS12" ] || { echo "sign.sh: no such PKCS#12 file: $PELLANOVA_SIGN_PKCS12" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(umask 077 && printf '%s' "${PELLANOVA_SIGN_PASSWORD:-}" >"$work/password")
options=(-pkcs12 "$PELLANOVA_SIGN_PKCS12" -readpass "$work/password" -h sha256 -n Pellanova)
if [ -n "${PELLANOVA_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$PELLANOVA_SIGN_TIMESTAMP_URL")
fi
osslsigncode sign "${options[@]}" -in "$file" -out "$work/signed" >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; echo "sign.sh: could not sign $file" >&2; exit 1; }
cat "$work/signed" >"$file"
echo "signed $(basename "$file")"
