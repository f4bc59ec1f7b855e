#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_request_line: one request line per file in
fuzz/corpus/request_line/, every method and every "messagingCommand"
operation at least once, shaped for the template state that
fuzz/request_line.cpp serves every input on (same ids, storage key, company
key and conversation; keep the constants of both files equal).

The template device's own keys, its bootstrap delivery and an approval its
vault signed are read from fuzz/fixtures/request_line/device.json, written
with the template's files (VESK_FUZZ_WRITE_TEMPLATE=1 fuzz_request_line).
The company key and a second device "b" have fixed seeds here, so the
enrollments, approvals and delivery statements below carry real signatures
and the fuzzer starts past the signature checks.

Usage: fuzz/request_line_seeds.py   (needs the Python "cryptography" package)
"""
import base64
import hashlib
import json
import pathlib

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519, x25519

INSTALLATION = "00000000-0000-4000-8000-000000000001"
ACCOUNT = "00000000-0000-4000-8000-000000000002"
DEVICE_ID = "00000000-0000-4000-8000-000000000003"
STORAGE_KEY = base64.b64encode(bytes(range(1, 33))).decode()
COMPANY_KEY_ID = "00000000-0000-4000-8000-00000000c0de"
CONVERSATION = "00000000-0000-4000-8000-0000000000c1"
BOOTSTRAP_CLIENT_ID = "00000000-0000-4000-8000-0000000000b1"
OTHER_DEVICE_ID = "00000000-0000-4000-8000-000000000004"  # no files in the template
B_USER = "00000000-0000-4000-8000-0000000000f2"
B_ID = "00000000-0000-4000-8000-0000000000f3"

COMPANY_SIGNER = ed25519.Ed25519PrivateKey.from_private_bytes(b"\x11" * 32)
COMPANY_RECIPIENT = x25519.X25519PrivateKey.from_private_bytes(b"\x22" * 32)
B_SIGNER = ed25519.Ed25519PrivateKey.from_private_bytes(b"\x33" * 32)
B_RECIPIENT = x25519.X25519PrivateKey.from_private_bytes(b"\x44" * 32)
# Keys that are not the template device's own.
STRANGER_SIGNER = ed25519.Ed25519PrivateKey.from_private_bytes(b"\x55" * 32)
STRANGER_RECIPIENT = x25519.X25519PrivateKey.from_private_bytes(b"\x66" * 32)


def b64(data):
    return base64.b64encode(data if isinstance(data, bytes) else data.encode()).decode()


def public(key):
    return b64(key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw))


def compact(value):
    """The host's compact JSON text: sorted members, no white space."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def sha256_hex(data):
    return hashlib.sha256(data if isinstance(data, bytes) else data.encode()).hexdigest()


def action_signature(signer, text):
    return b64(signer.sign(b"vesk/recovery-action/v1\x00" + text.encode()))


def delivery_signature(signer, text):
    return b64(signer.sign(b"vesk/delivery/v1\x00" + text.encode()))


COMPANY_ENTRY = {"id": COMPANY_KEY_ID, "encryption_public_key": public(COMPANY_RECIPIENT),
                 "signing_public_key": public(COMPANY_SIGNER)}


def key_text(key):
    """A key object's public key in base64, or a key already in base64."""
    return key if isinstance(key, str) else public(key)


def approval(device, user, signer, recipient, request_id):
    return compact({"action": "approved", "custodian_key": COMPANY_KEY_ID, "device": device,
                    "encryption_public_key": key_text(recipient), "expires_at": "2099-01-01T00:00:00Z",
                    "installation": INSTALLATION, "reason": "new device", "request": request_id,
                    "signing_public_key": key_text(signer), "user": user})


def device_entry(device, user, signer, recipient, request_id):
    text = approval(device, user, signer, recipient, request_id)
    return {"id": device, "user": user,
            "credential": b64(f"vesk/mls/v1/{INSTALLATION}/{user}/{device}"),
            "signing_public_key": key_text(signer),
            "enrollment": {"id": request_id, "user": user, "device_id": device,
                           "signing_public_key": key_text(signer), "encryption_public_key": key_text(recipient),
                           "approved_key": COMPANY_KEY_ID, "statements": {"approved": b64(text)},
                           "approval_signature": action_signature(COMPANY_SIGNER, text)}}


FUZZ_DIR = pathlib.Path(__file__).resolve().parent
DEVICE = json.loads((FUZZ_DIR / "fixtures" / "request_line" / "device.json").read_text())

B_ENTRY = device_entry(B_ID, B_USER, B_SIGNER, B_RECIPIENT, "00000000-0000-4000-8000-0000000000e2")
# The template device and its peer (a member of the template conversation),
# with their own keys, as the template enrolled them.
SELF_ENTRY = DEVICE["self_entry"]
PEER_ENTRY = DEVICE["peer_entry"]
# The template device listed with keys that are not its own.
SELF_AS_STRANGER = device_entry(DEVICE_ID, ACCOUNT, STRANGER_SIGNER, STRANGER_RECIPIENT,
                                "00000000-0000-4000-8000-0000000000e3")


def request(method, device_id=DEVICE_ID, **members):
    line = {"installation": INSTALLATION, "account": ACCOUNT, "id": device_id, "storage_key": STORAGE_KEY,
            "method": method}
    line.update(members)
    return compact(line)


def messaging(operation, **members):
    payload = {"operation": operation}
    payload.update(members)
    return request("messagingCommand", payload=payload)


def statement(device, client_id, kind, epoch, devices, ciphertext, welcome=b"", recovery=b""):
    return compact({"installation": INSTALLATION, "conversation": CONVERSATION, "device": device,
                    "client_id": client_id, "kind": kind, "epoch": epoch,
                    "roster": sha256_hex(compact(sorted(entry["id"] for entry in devices))),
                    "packages": [], "attachments": [], "ciphertext": sha256_hex(ciphertext),
                    "welcome": sha256_hex(welcome), "recovery": sha256_hex(recovery)})


def own_action(action, signing_key, encryption_key):
    return compact({"action": action, "custodian_key": None, "device": DEVICE_ID,
                    "encryption_public_key": encryption_key, "expires_at": "2099-01-01T00:00:00Z",
                    "installation": INSTALLATION, "reason": "lost phone",
                    "request": "00000000-0000-4000-8000-0000000000e4",
                    "signing_public_key": signing_key, "user": ACCOUNT})


def seeds():
    lines = {}
    # The envelope: lines a front end gets wrong.
    lines["empty_object"] = "{}"
    lines["not_json"] = "not json"
    lines["empty_line"] = ""
    lines["upper_case_installation"] = request("openRecoveryVault").replace(INSTALLATION,
                                                                            "00000000-0000-4000-8000-00000000000A")
    lines["unpadded_storage_key"] = request("openRecoveryVault").replace(STORAGE_KEY, STORAGE_KEY.rstrip("="))
    lines["unknown_method"] = request("unknownMethod")
    lines["carriage_return"] = request("openRecoveryVault") + "\r"

    # The methods.
    lines["create_vault_new_device"] = request("createRecoveryVault", device_id=OTHER_DEVICE_ID)
    lines["create_vault_existing"] = request("createRecoveryVault")
    lines["open_vault"] = request("openRecoveryVault")
    lines["open_messaging_device"] = request("openMessagingDevice")
    lines["open_messaging_device_create"] = request("openMessagingDevice", device_id=OTHER_DEVICE_ID, create=True)
    lines["create_backup"] = request("createRecoveryBackup")
    lines["restore_backup"] = request(
        "restoreRecoveryBackup", device_id=OTHER_DEVICE_ID, persist=True, code="0123-4567 89ab-cdef" * 4,
        document={"account": ACCOUNT, "installation": INSTALLATION, "key_id": OTHER_DEVICE_ID,
                  "sealed": b64(bytes(range(120))), "version": 1})
    enrollment_statement = compact(["vesk/custodian-key/v1", INSTALLATION, ACCOUNT, DEVICE_ID, "Security desk",
                                    public(STRANGER_RECIPIENT), public(STRANGER_SIGNER)])
    lines["sign_custodian_enrollment"] = request("signCustodianEnrollment", statement=b64(enrollment_statement))
    custodian_approval = compact(json.loads(approval(B_ID, B_USER, B_SIGNER, B_RECIPIENT,
                                                     "00000000-0000-4000-8000-0000000000e5"))
                                 | {"custodian_key": DEVICE_ID})
    lines["sign_recovery_action_approval"] = request("signRecoveryAction", statement=b64(custodian_approval),
                                                     expectedInit=json.loads(custodian_approval))
    proved = own_action("proved", DEVICE["vault_signing_public_key"], DEVICE["encryption_public_key"])
    lines["sign_recovery_action_proved"] = request("signRecoveryAction", statement=b64(proved),
                                                   expectedInit=json.loads(proved))
    envelope = bytes(range(256)) * 2
    lines["rewrap_history"] = request(
        "rewrapHistory", source_storage_key=STORAGE_KEY,
        payload={"approval": b64(DEVICE["custodian_approval"]),
                 "approvalSignature": DEVICE["custodian_approval_signature"],
                 "ciphertext": b64(envelope), "targetId": OTHER_DEVICE_ID,
                 "targetKey": public(COMPANY_RECIPIENT),
                 "context": {"installation": INSTALLATION, "conversation": CONVERSATION,
                             "clientId": BOOTSTRAP_CLIENT_ID, "revision": 0},
                 "sourceDigest": sha256_hex(envelope), "archiveId": "00000000-0000-4000-8000-0000000000a1",
                 "sourceKeyId": DEVICE_ID, "senderCredential": B_ENTRY["credential"],
                 "senderSigningKey": public(B_SIGNER)})

    # The device-record operations.
    lines["list_app"] = messaging("list", namespace="app", after="")
    lines["list_history"] = messaging("list", namespace="history", after="")
    lines["read_app"] = messaging("read", namespace="app", key="draft")
    lines["write_app"] = messaging("write", key="draft", value=b64("changed"))
    lines["write_delete"] = messaging("write", key="draft")
    lines["applied"] = messaging("applied", key="draft")
    lines["trust"] = messaging("trust", keys=[COMPANY_ENTRY, {"id": "00000000-0000-4000-8000-00000000c0df",
                                                              "encryption_public_key": public(B_RECIPIENT),
                                                              "signing_public_key": public(B_SIGNER)}])
    lines["trusted_keys"] = messaging("trustedKeys")
    own_statement = statement(DEVICE_ID, "00000000-0000-4000-8000-0000000000bb", "message", 2, [SELF_ENTRY], b"x")
    lines["sign"] = messaging("sign", statement=b64(own_statement))
    completed = own_action("completed", DEVICE["signing_public_key"], DEVICE["encryption_public_key"])
    lines["proof"] = messaging("proof", statement=b64(completed), expectedInit=json.loads(completed))
    lines["packages"] = messaging("packages", count=2)
    attachment = b"sealed attachment bytes"
    lines["encrypt_bytes"] = messaging("encryptBytes", conversation=CONVERSATION,
                                       id="00000000-0000-4000-8000-0000000000d1", bytes=b64("a picture"))
    lines["decrypt_bytes"] = messaging("decryptBytes", conversation=CONVERSATION,
                                       id="00000000-0000-4000-8000-0000000000d1", bytes=b64(attachment),
                                       key=b64(b"\x07" * 32), digest=sha256_hex(attachment))

    # The group path.
    lines["verify_devices"] = messaging("verifyDevices", devices=[B_ENTRY, PEER_ENTRY])
    lines["status"] = messaging("status", conversation=CONVERSATION)
    lines["discard"] = messaging("discard", conversation=CONVERSATION, client_id=BOOTSTRAP_CLIENT_ID)
    members = [SELF_ENTRY, PEER_ENTRY]
    lines["send"] = messaging("send", conversation=CONVERSATION, devices=members, keys=[COMPANY_ENTRY],
                              client_id="00000000-0000-4000-8000-0000000000b8", body="hello")
    lines["send_self_with_other_keys"] = messaging(
        "send", conversation=CONVERSATION, devices=[SELF_AS_STRANGER, PEER_ENTRY], keys=[COMPANY_ENTRY],
        client_id="00000000-0000-4000-8000-0000000000b8", body="hello")
    lines["membership_new_conversation"] = messaging(
        "membership", conversation="00000000-0000-4000-8000-0000000000c2", devices=[SELF_ENTRY], packages=[],
        client_id="00000000-0000-4000-8000-0000000000b7")
    lines["membership_remove_peer"] = messaging("membership", conversation=CONVERSATION, devices=[SELF_ENTRY],
                                                packages=[], client_id="00000000-0000-4000-8000-0000000000b9")
    lines["membership_add_unknown_package"] = messaging(
        "membership", conversation=CONVERSATION, devices=members + [B_ENTRY],
        packages=[{"device": B_ID, "ciphertext": b64(bytes(range(200)))}],
        client_id="00000000-0000-4000-8000-0000000000ba")
    # Deliveries the template handed over but did not take in: the peer's
    # message and the peer's Welcome to another conversation; and the
    # device's own last commit, taken in already.
    lines["receive"] = messaging(**DEVICE["peer_message_receive"])
    lines["receive_welcome"] = messaging(**DEVICE["peer_welcome_receive"])
    lines["receive_own_commit_again"] = messaging(**DEVICE["own_commit_receive"])
    lines["receive_own_commit_next"] = messaging(**(DEVICE["own_commit_receive"] | {"sequence": 3}))
    ciphertext = bytes(range(64))
    outsiders = members + [B_ENTRY]
    b_statement = statement(B_ID, "00000000-0000-4000-8000-0000000000b5", "message", 2, outsiders, ciphertext)
    lines["receive_from_device_outside_group"] = messaging(
        "receive", conversation=CONVERSATION, devices=outsiders, sender=B_ENTRY, statement=b64(b_statement),
        ciphertext=b64(ciphertext), signature=delivery_signature(B_SIGNER, b_statement), kind="message",
        client_id="00000000-0000-4000-8000-0000000000b5", sequence=3)
    import_approval = approval(DEVICE_ID, ACCOUNT, DEVICE["signing_public_key"], DEVICE["encryption_public_key"],
                               "00000000-0000-4000-8000-0000000000e6")
    lines["import"] = messaging(
        "import", conversation=CONVERSATION, sender=PEER_ENTRY,
        request={"id": "00000000-0000-4000-8000-0000000000e6", "approved_key": COMPANY_KEY_ID,
                 "statements": {"approved": b64(import_approval)},
                 "approval_signature": action_signature(COMPANY_SIGNER, import_approval)},
        ciphertext=b64(envelope), archive="00000000-0000-4000-8000-0000000000a1",
        source_digest=sha256_hex(envelope), signature=b64(b"\x00" * 64),
        client_id="00000000-0000-4000-8000-0000000000b6", sequence=2)
    return lines


def main():
    corpus = pathlib.Path(__file__).resolve().parent / "corpus" / "request_line"
    corpus.mkdir(parents=True, exist_ok=True)
    for name, line in seeds().items():
        (corpus / name).write_bytes(line.encode() + b"\n")


if __name__ == "__main__":
    main()
