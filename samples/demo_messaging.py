"""Section "messaging device": a device opened, a company key trusted and
listed, cache records written, listed and read, a new device's enrollment
approved by the company key and verified, a conversation's status, the
device's own recovery proof, key packages, and an attachment sealed on one
device and opened on another; each request built from earlier replies as the
front end would."""

from demo_host import DemoError, b64, compact, new_device, new_uuid, unb64


def expect(condition, what):
    if not condition:
        raise DemoError(what)


def expect_code(reply, code, what):
    expect(not reply.ok and reply.code == code, "%s: expected error code %d" % (what, code))


def messaging(host, device, operation, **members):
    """One "messagingCommand"; its value comes back as JSON text in the result."""
    payload = {"operation": operation}
    payload.update(members)
    return host.call(device, "messagingCommand", payload=payload)


def open_device(host, device):
    return host.call(device, "openMessagingDevice", create=True).value()


def approval(device, description, custodian_id):
    """The recovery action by which a company custodian approves a new device."""
    return {
        "action": "approved",
        "custodian_key": custodian_id,
        "device": device.id,
        "encryption_public_key": description["encryption_public_key"],
        "expires_at": "2030-01-01T00:00:00Z",
        "installation": device.installation,
        "reason": "new laptop",
        "request": new_uuid(),
        "signing_public_key": description["signing_public_key"],
        "user": device.account,
    }


def device_entry(device, description, statement, signature, custodian_id):
    """The device as a conversation request lists it, with its enrollment proof."""
    text = compact(statement)
    return {
        "id": device.id,
        "user": device.account,
        "credential": b64(("vesk/mls/v1/%s/%s/%s" % (device.installation, device.account, device.id)).encode()),
        "signing_public_key": description["signing_public_key"],
        "enrollment": {
            "id": statement["request"],
            "user": device.account,
            "device_id": device.id,
            "signing_public_key": statement["signing_public_key"],
            "encryption_public_key": statement["encryption_public_key"],
            "approved_key": custodian_id,
            "statements": {"approved": b64(text.encode())},
            "approval_signature": signature,
        },
    }


def run(host):
    host.heading("messaging device: open it and trust a company key")
    laptop = new_device()
    laptop_description = open_device(host, laptop)
    host.note("the laptop's messaging signing key: %s" % laptop_description["signing_public_key"])

    custodian = new_device(installation=laptop.installation)
    custodian_key = host.call(custodian, "createRecoveryVault").value()
    host.note("the company's custodian vault %s acts as the company key" % custodian_key["key_id"])

    expect_code(messaging(host, laptop, "trustedKeys"), 2, "trustedKeys before any trust")
    host.note("no company key is trusted yet, so there is no list to read")
    trusted = dict(custodian_key, id=custodian_key["key_id"], label="Acme recovery desk")
    del trusted["key_id"]
    messaging(host, laptop, "trust", keys=[trusted]).value()
    listed = messaging(host, laptop, "trustedKeys").json()
    expect(len(listed) == 1 and listed[0]["id"] == custodian_key["key_id"], "the trusted key is listed")
    host.note("trusted: %s (%s)" % (listed[0]["label"], listed[0]["id"]))
    expect_code(messaging(host, laptop, "trust", keys=[dict(trusted, signing_public_key=b64(bytes(31)))]), 0,
                "a 31-byte key")
    host.note("a signing key of 31 bytes is refused")
    expect(messaging(host, laptop, "trustedKeys").json() == listed, "a refused trust keeps the list")
    host.note("the list stays as it was")

    host.heading("cache records of the front end")
    drafts = {"draft:general": "See you at ten", "draft:design": "New icons attached", "settings": '{"theme":"dark"}'}
    for key, text in drafts.items():
        messaging(host, laptop, "write", key=key, value=b64(text.encode())).value()
    page = messaging(host, laptop, "list", namespace="app", after="").json()
    for record in page:
        host.note("%-14s %s" % (record["key"], unb64(record["value"]).decode()))
    expect({record["key"] for record in page} >= set(drafts), "every record is listed")
    read = messaging(host, laptop, "read", namespace="app", key="draft:design").json()
    expect(unb64(read).decode() == drafts["draft:design"], "the record reads back")
    messaging(host, laptop, "write", key="draft:design").value()
    expect(messaging(host, laptop, "read", namespace="app", key="draft:design").json() is None, "deleted")
    host.note("a write without a value deletes the record; reading it gives null")

    host.heading("a new device of the same user, approved by the company key")
    phone = laptop.sibling()
    phone_description = open_device(host, phone)
    statement = approval(phone, phone_description, custodian_key["key_id"])
    signature = host.call(
        custodian, "signRecoveryAction", statement=b64(compact(statement).encode()), expectedInit=statement
    ).value()
    entry = device_entry(phone, phone_description, statement, signature, custodian_key["key_id"])
    verified = messaging(host, laptop, "verifyDevices", devices=[entry]).json()
    expect(verified is True, "the phone's enrollment verifies")
    host.note("the laptop accepts the phone: its approval is signed by the trusted company key")

    forged = dict(statement, device=new_uuid())
    forged_entry = device_entry(phone, phone_description, forged, signature, custodian_key["key_id"])
    expect_code(messaging(host, laptop, "verifyDevices", devices=[forged_entry]), 0, "an altered approval")
    host.note("the same signature over an approval naming another device is refused")

    host.heading("a conversation's status")
    conversation = new_uuid()
    status = messaging(host, laptop, "status", conversation=conversation).json()
    host.note("epoch %s, cursor %s: the laptop has not joined this conversation"
              % (compact(status["epoch"]), compact(status["cursor"])))

    host.heading("the laptop proves its own recovery, and hands out key packages")
    own = {
        "action": "proved",
        "custodian_key": None,
        "device": laptop.id,
        "encryption_public_key": laptop_description["encryption_public_key"],
        "expires_at": "2030-01-01T00:00:00Z",
        "installation": laptop.installation,
        "reason": "recovered on a new disk",
        "request": new_uuid(),
        "signing_public_key": laptop_description["signing_public_key"],
        "user": laptop.account,
    }
    messaging(host, laptop, "proof", statement=b64(compact(own).encode()), expectedInit=own).value()
    packages = messaging(host, laptop, "packages", count=2).json()
    host.note("%d key packages of %s bytes" % (len(packages), ", ".join(str(len(unb64(p))) for p in packages)))

    host.heading("an attachment sealed on the laptop and opened on the phone")
    picture_id = new_uuid()
    text = "Holiday photo: the beach at sunset"
    sealed = messaging(
        host, laptop, "encryptBytes", conversation=conversation, id=picture_id, bytes=b64(text.encode())
    ).json()
    host.note("sealed %d bytes into %d, digest %s" % (len(text), len(unb64(sealed["bytes"])), sealed["digest"][:16]))
    opened = messaging(
        host, phone, "decryptBytes", conversation=conversation, id=picture_id,
        bytes=sealed["bytes"], key=sealed["key"], digest=sealed["digest"],
    ).json()
    expect(unb64(opened["bytes"]).decode() == text, "the attachment opens")
    host.note("the phone reads: %s" % unb64(opened["bytes"]).decode())
    expect_code(
        messaging(host, phone, "decryptBytes", conversation=conversation, id=new_uuid(),
                  bytes=sealed["bytes"], key=sealed["key"], digest=sealed["digest"]),
        0, "another attachment id",
    )
    host.note("under another attachment id the same bytes do not open")
