"""Section "conversation": two devices of one root talk in one conversation
(bootstrap with a welcome, join, messages both ways with the decrypted text
shown on the receiving side, each sender's own echo settled), and a third
device imports a message's history that the company custodian rewrapped for
it. The epoch and roster are printed after each change; every request is
built from earlier replies as the front end would."""

import hashlib
import json

from demo_host import b64, compact, new_device, new_uuid, unb64
from demo_messaging import approval, device_entry, expect, messaging, open_device


class Member:
    """One device of the demonstration: its envelope, its description and its entry."""

    def __init__(self, host, device, custodian, custodian_key, name):
        self.device = device
        self.name = name
        self.description = open_device(host, device)
        trusted = {
            "id": custodian_key["key_id"],
            "encryption_public_key": custodian_key["encryption_public_key"],
            "signing_public_key": custodian_key["signing_public_key"],
        }
        messaging(host, device, "trust", keys=[trusted]).value()
        self.approval = approval(device, self.description, custodian_key["key_id"])
        self.approval_signature = host.call(
            custodian, "signRecoveryAction", statement=b64(compact(self.approval).encode()), expectedInit=self.approval
        ).value()
        self.entry = device_entry(device, self.description, self.approval, self.approval_signature,
                                  custodian_key["key_id"])

    def label(self):
        return "vesk/mls/v1/%s/%s/%s" % (self.device.installation, self.device.account, self.device.id)


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def roster_digest(devices):
    """What a statement's "roster" carries: SHA-256 of the sorted ids as compact JSON."""
    return sha256_hex(compact(sorted(entry["id"] for entry in devices)).encode())


class Delivery:
    """One delivery as the front end relays it, with the statement its sender signed."""

    def __init__(self, host, sender, conversation, devices, kind, client_id, epoch, ciphertext, welcome=None):
        self.sender = sender
        self.kind = kind
        self.client_id = client_id
        self.ciphertext = ciphertext
        self.welcome = welcome
        statement = {
            "installation": sender.device.installation,
            "conversation": conversation,
            "device": sender.device.id,
            "client_id": client_id,
            "kind": kind,
            "epoch": epoch,
            "roster": roster_digest(devices),
            "packages": [],
            "attachments": [],
            "ciphertext": sha256_hex(unb64(ciphertext)),
            "welcome": sha256_hex(unb64(welcome) if welcome else b""),
            "recovery": "",
        }
        self.statement = b64(compact(statement).encode())
        self.signature = messaging(host, sender.device, "sign", statement=self.statement).json()


def receive(host, member, conversation, devices, delivery, sequence):
    members = dict(
        conversation=conversation,
        devices=devices,
        sender=delivery.sender.entry,
        statement=delivery.statement,
        ciphertext=delivery.ciphertext,
        signature=delivery.signature,
        kind=delivery.kind,
        client_id=delivery.client_id,
        sequence=sequence,
    )
    if delivery.welcome:
        members["welcome"] = delivery.welcome
    return messaging(host, member.device, "receive", **members).json()


def show_state(host, members, conversation, devices):
    roster = ", ".join(entry["id"][:8] for entry in devices)
    for member in members:
        status = messaging(host, member.device, "status", conversation=conversation).json()
        host.note("%-6s epoch %s, cursor %s, roster [%s]" % (member.name, compact(status["epoch"]),
                                                               compact(status["cursor"]), roster))


def record_text(encoded):
    record = json.loads(unb64(encoded).decode())
    return unb64(record["body"]).decode(), record


def run(host):
    host.heading("conversation: two devices, enrolled by the company key")
    custodian = new_device()
    custodian_key = host.call(custodian, "createRecoveryVault").value()
    alice = Member(host, new_device(installation=custodian.installation), custodian, custodian_key, "alice")
    bob = Member(host, new_device(installation=custodian.installation), custodian, custodian_key, "bob")
    conversation = new_uuid()
    devices = [alice.entry, bob.entry]

    host.heading("conversation: alice bootstraps the group with bob's key package")
    package = messaging(host, bob.device, "packages", count=1).json()[0]
    client_id = new_uuid()
    change = messaging(host, alice.device, "membership", conversation=conversation, devices=devices,
                       packages=[{"device": bob.device.id, "ciphertext": package}], client_id=client_id).json()
    expect(change["bootstrap"] is True and change["welcome"], "a bootstrap with a welcome")
    bootstrap = Delivery(host, alice, conversation, devices, "bootstrap", client_id, change["epoch"],
                         change["ciphertext"], change["welcome"])
    host.note("delivery 1 is the bootstrap; alice takes in her own change, bob joins from the welcome")
    expect(receive(host, alice, conversation, devices, bootstrap, 1) is None, "alice accepts her change")
    expect(receive(host, bob, conversation, devices, bootstrap, 1) is None, "bob joins")
    show_state(host, [alice, bob], conversation, devices)

    host.heading("conversation: messages both ways")
    keys = messaging(host, alice.device, "trustedKeys").json()
    sequence = 1
    for sender, receiver, text in [(alice, bob, "Hi Bob, the draft is ready."),
                                   (bob, alice, "Thanks Alice, reading it now."),
                                   (alice, bob, "Great, talk at ten.")]:
        client_id = new_uuid()
        sent = messaging(host, sender.device, "send", conversation=conversation, devices=devices, keys=keys,
                         client_id=client_id, body=text).json()
        delivery = Delivery(host, sender, conversation, devices, "message", client_id, sent["epoch"],
                            sent["ciphertext"])
        sequence += 1
        received, record = record_text(receive(host, receiver, conversation, devices, delivery, sequence))
        host.note("%s reads from %s: %r (audience %s)" % (receiver.name, sender.name, received,
                                                        ", ".join(user[:8] for user in record["audience"])))
        expect(received == text, "the text arrives unchanged")
        own, _ = record_text(receive(host, sender, conversation, devices, delivery, sequence))
        outbox = messaging(host, sender.device, "list", namespace="outbox", after="").json()
        expect(own == text and outbox == [], "the sender's echo settles its outbox")
        host.note("%s's own echo settled: outbox empty" % sender.name)
        if sender is alice and sequence == 2:
            first_message = (client_id, sent["recovery"], text)
    show_state(host, [alice, bob], conversation, devices)

    host.heading("conversation: a new device of bob's imports history rewrapped by the custodian")
    tablet = Member(host, bob.device.sibling(), custodian, custodian_key, "tablet")
    client_id, envelope, text = first_message
    rewrap = dict(
        approval=b64(compact(tablet.approval).encode()),
        approvalSignature=tablet.approval_signature,
        ciphertext=envelope,
        targetId=tablet.device.id,
        targetKey=tablet.description["encryption_public_key"],
        context={"installation": custodian.installation, "conversation": conversation, "clientId": client_id,
                 "revision": 0},
        sourceDigest=sha256_hex(unb64(envelope)),
        archiveId=new_uuid(),
        sourceKeyId=custodian.id,
        senderCredential=b64(alice.label().encode()),
        senderSigningKey=alice.description["signing_public_key"],
    )
    rewrapped = host.call(custodian, "rewrapHistory", payload=rewrap,
                          source_storage_key=custodian.storage_key).value()
    request = {
        "id": tablet.approval["request"],
        "approved_key": custodian_key["key_id"],
        "statements": {"approved": rewrap["approval"]},
        "approval_signature": tablet.approval_signature,
    }
    imported = messaging(host, tablet.device, "import", conversation=conversation, request=request,
                         sender=alice.entry, ciphertext=rewrapped["ciphertext"], archive=rewrap["archiveId"],
                         source_digest=rewrap["sourceDigest"], signature=rewrapped["signature"],
                         client_id=client_id, sequence=2).json()
    expect(imported is None, "the import succeeds")
    history = messaging(host, tablet.device, "list", namespace="history", after="").json()
    recovered = unb64(json.loads(unb64(history[0]["value"]).decode())["body"]).decode()
    expect(recovered == text, "the recovered text is alice's first message")
    host.note("the tablet holds no group but now has alice's first message: %r" % recovered)
    show_state(host, [tablet], conversation, devices)
