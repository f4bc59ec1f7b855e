"""Section "recovery vault": creates, describes, opens, backs up and restores a
vault, opens a messaging device and signs recovery actions and a custodian
enrollment, each request built from earlier replies as the front end would."""

import json
import os

from demo_host import DemoError, Host, b64, compact, new_device, new_storage_key


def expect(condition, what):
    if not condition:
        raise DemoError(what)


def expect_code(reply, code, what):
    expect(not reply.ok and reply.code == code, "%s: expected error code %d" % (what, code))


def grouped(code, size=8):
    """The unlock code as a person might type it: upper case, in hyphenated groups."""
    return "-".join(code[i : i + size] for i in range(0, len(code), size)).upper()


def action(device, description, kind, custodian_key=None):
    """A recovery action about `device` whose keys are those of `description`."""
    return {
        "action": kind,
        "custodian_key": custodian_key,
        "device": device.id,
        "encryption_public_key": description["encryption_public_key"],
        "expires_at": "2030-01-01T00:00:00Z",
        "installation": device.installation,
        "reason": "lost laptop",
        "request": "recovery-request-1",
        "signing_public_key": description["signing_public_key"],
        "user": device.account,
    }


def run(host):
    alice = new_device()

    host.heading("Recovery vault: create, describe, open")
    vault = host.call(alice, "createRecoveryVault").value()
    host.note("the vault file %s.sealed now exists (mode 0600)" % alice.id)
    expect(host.call(alice, "openRecoveryVault").value() == vault, "the opened vault differs from the created one")
    expect_code(host.call(alice, "createRecoveryVault"), 2, "a second create")
    host.note("a second create is refused: the vault file exists already")
    expect_code(host.call(alice.with_key(new_storage_key()), "openRecoveryVault"), 0, "a wrong storage key")
    host.note("another storage key does not open it")

    host.heading("Backup and restore")
    backup = host.call(alice, "createRecoveryBackup").value()
    document = json.loads(backup["document"])
    code = backup["unlock_code"]
    host.note("the front end keeps the document and shows the unlock code to the user")
    restored = host.call(alice, "restoreRecoveryBackup", document=document, code=grouped(code)).value()
    expect(restored == vault, "the restored vault differs")
    host.note("the code typed in upper case and in groups restores the same vault")
    expect_code(host.call(alice, "restoreRecoveryBackup", document=document, code=code[:-1]), 0, "a short code")
    host.note("a code one digit short is refused; without \"persist\" no file was written")

    host.note("on a new computer (its own root directory) the backup becomes the vault file")
    new_root = os.path.join(host.root, "new-computer")
    os.mkdir(new_root)
    moved = alice.with_key(new_storage_key())
    with Host(host.binary, new_root) as other:
        other.heading("New computer: restore with persist, then open")
        expect(other.call(moved, "restoreRecoveryBackup", document=document, code=code, persist=True).value() == vault,
               "the persisted restore differs")
        expect(other.call(moved, "openRecoveryVault").value() == vault, "the persisted vault differs")
        expect_code(other.call(moved, "restoreRecoveryBackup", document=document, code=code, persist=True), 2,
                    "a second persisting restore")
        other.note("a second restore with \"persist\" is refused: the vault file exists and is never replaced")

    host.heading("Messaging device")
    bob = new_device()
    device = host.call(bob, "openMessagingDevice", create=True).value()
    again = host.call(bob, "openMessagingDevice").value()
    expect(again == device, "the reopened device differs")
    bob_vault = host.call(bob, "openRecoveryVault").value()
    expect(device["signing_public_key"] != bob_vault["signing_public_key"], "the device reported the vault's key")
    host.note("the device's signing key is its own; the encryption key is its vault's")

    host.heading("Recovery actions")
    proved = action(alice, vault, "proved")
    statement = compact(proved)
    host.call(alice, "signRecoveryAction", statement=b64(statement.encode()), expectedInit=proved).value()
    host.note("the device proves its own recovery: the action carries its vault's keys")
    wrong = dict(proved, reason="something else")
    expect_code(host.call(alice, "signRecoveryAction", statement=b64(statement.encode()), expectedInit=wrong), 0,
                "an action other than the expected one")
    host.note("an action that differs from the one the front end expects (another reason) is not signed")

    custodian = alice.sibling()
    host.note("a company custodian of the same installation and account")
    custodian_vault = host.call(custodian, "createRecoveryVault").value()
    enrollment = [
        "vesk/custodian-key/v1",
        custodian.installation,
        custodian.account,
        custodian.id,
        "Security desk",
        custodian_vault["encryption_public_key"],
        custodian_vault["signing_public_key"],
    ]
    host.call(custodian, "signCustodianEnrollment", statement=b64(compact(enrollment).encode())).value()
    approved = action(alice, vault, "approved", custodian_key=custodian.id)
    host.call(custodian, "signRecoveryAction", statement=b64(compact(approved).encode()), expectedInit=approved).value()
    host.note("the custodian approves the device's recovery")
