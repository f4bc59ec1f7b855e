#!/usr/bin/env bash
# Writes the seed corpus of fuzz_durable_records (fuzz/corpus/durable_records/):
# one file per path of the target, its selector byte followed by a valid input,
# the texts being the worked examples of the device database's records in
# docs/formats.md. Usage: fuzz/durable_records_seeds.sh
set -euo pipefail
cd "$(dirname "$0")/corpus/durable_records"

pin='{"credential":"Y3JlZA==","signing_key":"AAEC"}'
record='{"context":{"installation":"inst","conversation":"conv","client_id":"c1","revision":7},"sender":'"$pin"',"audience":["a","b"],"body":"aGk=","signature":"AA=="}'
metadata='{"version":1,"identity":'"$pin"',"groups":[[1],[1,5],[2]]}'
message='{"epoch":5,"ciphertext":"AQID","recovery":"cmVj"}'
membership='{"epoch":7,"bootstrap":false,"commit":"AQ==","welcome":null}'

# seed FILE SELECTOR TEXT: the selector as one byte (octal escape), then the text.
seed() { printf "\\$(printf '%03o' "$2")%s" "$3" >"$1"; }

seed metadata 0 "$metadata"
seed metadata_array_form 0 '[1,'"$pin"',[[2],[1]]]'
seed prepared_message 1 "$message"
seed prepared_membership 2 '{"epoch":0,"bootstrap":true,"commit":"AQID","welcome":[0,1,255]}'
seed prepared_membership_null_welcome 2 "$membership"
seed pending_message 3 '{"packet":'"$message"',"record":'"$record"',"recipients":[{"key_id":"k1","public_key":"/w=="}]}'
seed pending_membership 4 '{"packet":'"$membership"',"pins":['"$pin"']}'
# A stored value of the metadata row that is not sealed under the fixed key:
# 12 nonce bytes, the text as ciphertext, 16 tag bytes.
seed stored_value 5 "nonce-nonce-${metadata}tag-tag-tag-tag-"
# Position bytes 0x01 0x63 (bit 355 flipped), then the plaintext to seal.
seed sealed_metadata 6 "$(printf '\001c')$metadata"
