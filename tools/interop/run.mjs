// run.mjs: drives members of our MLS layer (through the mls_driver program,
// one state file per member) and members of the independent TypeScript
// implementation ts-mls in shared groups, and checks that each side reads
// what the other writes: Welcomes both ways (ratchet tree in the GroupInfo),
// commits with and without a path as PrivateMessage and PublicMessage,
// proposals by reference, removals both ways, application messages in every
// direction and out of order, the peer's key-package and group-context
// extensions, then seeded random rounds of mixed commits. After every change
// all members must agree on epoch, roster, epoch authenticator and an
// exporter value. Prints PASS/FAIL per step (SKIP for the rest of a scenario
// after a failure), NOTE for faults of the peer that the run steps around,
// and a closing count; exits 1 unless every step passed.
//
//   node run.mjs [--driver PATH] [--seed N] [--rounds N]
//     --driver  the driver program (default: ../../build/interop/tools/interop/mls_driver)
//     --seed    choices of the random rounds of scenario h (default 1)
//     --rounds  how many random rounds (default 40)
//
// Cipher suite 1 (MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519) only.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import {
  createApplicationMessage,
  createCommit,
  createGroup,
  createProposal,
  decodeMlsMessage,
  defaultCapabilities,
  defaultLifetime,
  emptyPskIndex,
  encodeMlsMessage,
  encodeRequiredCapabilities,
  generateKeyPackage,
  getCiphersuiteFromName,
  getCiphersuiteImpl,
  joinGroup,
  mlsExporter,
  processMessage,
  acceptAll,
} from "ts-mls";
import { defaultClientConfig } from "ts-mls/clientConfig.js";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const driverIndex = args.indexOf("--driver");
const driver =
  driverIndex >= 0 ? resolve(args[driverIndex + 1]) : resolve(here, "../../build/interop/tools/interop/mls_driver");

if (!existsSync(driver)) {
  console.error(`no driver at ${driver}: build the mls_driver target with -DVESK_BUILD_TOOLS=ON, or pass --driver`);
  process.exit(2);
}

const option = (name, fallback) => {
  const index = args.indexOf(name);
  return index >= 0 ? Number(args[index + 1]) : fallback;
};
const seed = option("--seed", 1);
const rounds = option("--rounds", 40);

const SUITE = "MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519";
const EXPORTER_LABEL = "interop";
const impl = await getCiphersuiteImpl(getCiphersuiteFromName(SUITE));

// The peer's defaults, but with the lifetime of every key-package leaf
// checked on receipt as well (ts-mls checks it only for packages it commits
// itself unless told otherwise): the stricter peer.
const tsConfig = {
  ...defaultClientConfig,
  lifetimeConfig: { ...defaultClientConfig.lifetimeConfig, validateLifetimeOnReceive: true },
};

// ---------------------------------------------------------------- helpers

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const unhex = (text) => new Uint8Array(Buffer.from(text, "hex"));
const text = (s) => new TextEncoder().encode(s);
const equalBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

const work = mkdtempSync(join(tmpdir(), "vesk-interop-"));
let fileCounter = 0;

class StepError extends Error {}

function check(condition, message) {
  if (!condition) throw new StepError(message);
}

// One driver call; returns its JSON reply, throws on a failed step.
function drv(member, command, ...rest) {
  const argv = [join(work, `${member}.member`), command];
  for (const arg of rest) {
    // Long hex goes through a file (the kernel caps one argument at 128 KiB).
    const match = /^(add=)?([0-9a-f]{20000,})$/.exec(arg);
    if (match) {
      const path = join(work, `arg-${fileCounter++}.hex`);
      writeFileSync(path, match[2]);
      argv.push(`${match[1] ?? ""}@${path}`);
    } else {
      argv.push(arg);
    }
  }
  let out;
  try {
    out = execFileSync(driver, argv, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  } catch (error) {
    const reply = (error.stdout ?? "").trim();
    throw new StepError(`driver ${member} ${command}: ${reply || error.message}`);
  }
  return JSON.parse(out);
}

// MLSMessage framing around a bare KeyPackage: version mls10, wire format 5.
const wrapKeyPackage = (raw) => unhex("00010005" + raw);
const unwrapKeyPackage = (bytes) => hex(bytes.subarray(4));

function decode(bytes) {
  const decoded = decodeMlsMessage(bytes, 0);
  check(decoded !== undefined, "ts-mls could not decode the message");
  return decoded[0];
}

// A ts-mls member: its key package, then its group state once it is in one.
class TsMember {
  constructor(name) {
    this.name = name;
    this.state = undefined;
  }
  // A key package with the library's default capabilities (which list GREASE
  // values at random), optionally with leaf extensions and extra extension
  // types in the capabilities.
  async keyPackage({ leafExtensions = [], capabilityExtensions = [] } = {}) {
    const credential = { credentialType: "basic", identity: text(this.name) };
    const capabilities = defaultCapabilities();
    capabilities.extensions = [...capabilities.extensions, ...capabilityExtensions];
    this.kp = await generateKeyPackage(credential, capabilities, defaultLifetime, [], impl, leafExtensions);
    this.packageHex = unwrapKeyPackage(
      encodeMlsMessage({ keyPackage: this.kp.publicPackage, wireformat: "mls_key_package", version: "mls10" }),
    );
    return this.packageHex;
  }
  async join(welcomeHex) {
    const message = decode(unhex(welcomeHex));
    check(message.wireformat === "mls_welcome", `expected a Welcome, got ${message.wireformat}`);
    // No tree given: it comes from the GroupInfo's ratchet_tree extension.
    this.state = await joinGroup(
      message.welcome,
      this.kp.publicPackage,
      this.kp.privatePackage,
      emptyPskIndex,
      impl,
      undefined,
      undefined,
      tsConfig,
    );
  }
  async commit({ adds = [], removes = [], publicMessage = false } = {}) {
    const proposals = [
      ...adds.map((raw) => ({ proposalType: "add", add: { keyPackage: decode(wrapKeyPackage(raw)).keyPackage } })),
      ...removes.map((leaf) => ({ proposalType: "remove", remove: { removed: leaf } })),
    ];
    const result = await createCommit(
      { state: this.state, cipherSuite: impl },
      { extraProposals: proposals, ratchetTreeExtension: true, wireAsPublicMessage: publicMessage },
    );
    this.state = result.newState;
    return {
      commit: hex(encodeMlsMessage(result.commit)),
      welcome: result.welcome
        ? hex(encodeMlsMessage({ welcome: result.welcome, wireformat: "mls_welcome", version: "mls10" }))
        : null,
    };
  }
  // Sends an Add (of a bare key package) or Remove proposal as a PrivateMessage.
  async propose({ add, remove }) {
    const proposal =
      add !== undefined
        ? { proposalType: "add", add: { keyPackage: decode(wrapKeyPackage(add)).keyPackage } }
        : { proposalType: "remove", remove: { removed: remove } };
    const result = await createProposal(this.state, false, proposal, impl);
    this.state = result.newState;
    return hex(encodeMlsMessage(result.message));
  }
  async encrypt(plaintext) {
    const result = await createApplicationMessage(this.state, text(plaintext), impl);
    this.state = result.newState;
    return hex(
      encodeMlsMessage({ privateMessage: result.privateMessage, wireformat: "mls_private_message", version: "mls10" }),
    );
  }
  // Processes one message; returns { kind, plaintext? }.
  async process(messageHex) {
    const message = decode(unhex(messageHex));
    const result = await processMessage(message, this.state, emptyPskIndex, acceptAll, impl);
    this.state = result.newState;
    if (result.kind === "applicationMessage") return { kind: "application", plaintext: hex(result.message) };
    return { kind: result.actionTaken === "accept" ? "handled" : "rejected" };
  }
  // The tree's shape: leaves by member name ("_" blank), parents as "P" with
  // their unmerged leaves, or "_" when blank.
  describeTree() {
    return this.state.ratchetTree
      .map((node, index) => {
        if (index % 2 === 0) return node ? new TextDecoder().decode(node.leaf.credential.identity) : "_";
        if (!node) return "_";
        return node.parent.unmergedLeaves.length ? `P[${node.parent.unmergedLeaves.join(",")}]` : "P";
      })
      .join(" ");
  }
  get epoch() {
    return Number(this.state.groupContext.epoch);
  }
  get leaf() {
    return this.state.privatePath.leafIndex;
  }
  get active() {
    return this.state.groupActiveState.kind === "active";
  }
  members() {
    const out = [];
    this.state.ratchetTree.forEach((node, index) => {
      if (index % 2 === 0 && node?.nodeType === "leaf") {
        out.push({
          leaf: index / 2,
          identity: hex(node.leaf.credential.identity),
          signature_key: hex(node.leaf.signaturePublicKey),
        });
      }
    });
    return out;
  }
  async status() {
    return {
      epoch: this.epoch,
      members: this.members(),
      epoch_authenticator: hex(this.state.keySchedule.epochAuthenticator),
      exporter: hex(await mlsExporter(this.state.keySchedule.exporterSecret, EXPORTER_LABEL, new Uint8Array(), 32, impl)),
    };
  }
}

// Our member: the driver's state file under `name`.
class OurMember {
  constructor(name) {
    this.name = name;
    drv(name, "init", name);
  }
  keyPackage() {
    return drv(this.name, "key-package").key_package;
  }
  status() {
    return drv(this.name, "status");
  }
  encrypt(plaintext) {
    return drv(this.name, "encrypt", hex(text(plaintext))).message;
  }
  process(messageHex) {
    return drv(this.name, "process", messageHex);
  }
}

// ---------------------------------------------------------------- steps

// Faults of ts-mls that the run steps around, with how often each was met.
const peerFaults = new Map();
const peerFault = (note) => peerFaults.set(note, (peerFaults.get(note) ?? 0) + 1);
let passed = 0;
let failed = 0;
let skipped = 0;
let scenarioBroken = false;

async function step(name, body) {
  if (scenarioBroken) {
    console.log(`SKIP  ${name} (an earlier step of this scenario failed)`);
    skipped++;
    return undefined;
  }
  try {
    const value = await body();
    console.log(`PASS  ${name}`);
    passed++;
    return value;
  } catch (error) {
    console.log(`FAIL  ${name}\n      ${error instanceof StepError ? error.message : error.stack}`);
    failed++;
    scenarioBroken = true;
    return undefined;
  }
}

function scenario(title) {
  scenarioBroken = false;
  console.log(`\n== ${title}`);
}

// Every member reports the same epoch, roster, epoch authenticator and
// exporter value.
async function expectAgreement(ours, theirs) {
  const statuses = [
    ...ours.map((m) => ({ name: m.name, ...m.status() })),
    ...(await Promise.all(theirs.map(async (m) => ({ name: m.name, ...(await m.status()) })))),
  ];
  const [first, ...rest] = statuses;
  for (const other of rest) {
    check(other.epoch === first.epoch, `${other.name} is at epoch ${other.epoch}, ${first.name} at ${first.epoch}`);
    check(
      JSON.stringify(other.members) === JSON.stringify(first.members),
      `${other.name} and ${first.name} list different members`,
    );
    check(
      other.epoch_authenticator === first.epoch_authenticator,
      `${other.name} and ${first.name} disagree on the epoch authenticator`,
    );
    check(other.exporter === first.exporter, `${other.name} and ${first.name} disagree on the exporter value`);
  }
  return first;
}

// `from` sends one application message; every member of `to` reads it.
async function sendTo(from, to, label) {
  const plaintext = `${label}: hello from ${from.name}`;
  const message = await from.encrypt(plaintext);
  for (const receiver of to) {
    const got = await receiver.process(message);
    check(got.kind === "application", `${receiver.name} took it as ${got.kind}`);
    check(got.plaintext === hex(text(plaintext)), `${receiver.name} read other bytes`);
  }
}

// A commit of ours: every receiver processes it, then the committer merges.
async function ourCommit(committer, receivers, commitArgs) {
  const output = drv(committer.name, "commit", ...commitArgs);
  for (const receiver of receivers) {
    const got = await receiver.process(output.commit);
    if (receiver instanceof OurMember) check(got.kind === "commit", `${receiver.name} took it as ${got.kind}`);
    else check(got.kind === "handled", `${receiver.name}: ${got.kind}`);
  }
  drv(committer.name, "merge-pending");
  return output;
}

// ---------------------------------------------------------------- scenarios

const groupId = hex(text("vesk-interop-group"));
const A = new OurMember("A");
const B = new OurMember("B");
const C = new OurMember("C");
const T1 = new TsMember("T1");
const T2 = new TsMember("T2");

scenario("a. our member A creates the group and adds a ts-mls member (path, PrivateMessage)");
await step("A creates the group", () => {
  const status = drv("A", "create-group", groupId);
  check(status.epoch === 0 && status.members.length === 1, "not a one-member group at epoch 0");
});
const t1Package = await step("T1 (ts-mls) makes a key package", () => T1.keyPackage());
const commitA1 = await step("A commits adding T1's key package", () => {
  const output = drv("A", "commit", `add=${t1Package}`);
  check(output.welcome !== null, "no Welcome");
  const message = decode(unhex(output.commit));
  check(message.wireformat === "mls_private_message", `commit sent as ${message.wireformat}`);
  drv("A", "merge-pending");
  return output;
});
await step("T1 joins from A's Welcome (tree from the ratchet_tree extension)", () => T1.join(commitA1.welcome));
await step("A and T1 agree on epoch, members, epoch authenticator and exporter", async () => {
  const status = await expectAgreement([A], [T1]);
  check(status.epoch === 1 && status.members.length === 2, "expected epoch 1 with two members");
});
await step("application message A -> T1", () => sendTo(A, [T1], "a"));
await step("application message T1 -> A", () => sendTo(T1, [A], "a"));

scenario("b. ts-mls commits adding our members (PrivateMessage, then PublicMessage)");
const bPackage = await step("B makes a key package", () => B.keyPackage());
const commitT1 = await step("T1 commits adding B's key package (PrivateMessage)", async () => {
  const output = await T1.commit({ adds: [bPackage] });
  check(output.welcome !== null, "no Welcome");
  check(decode(unhex(output.commit)).wireformat === "mls_private_message", "not a PrivateMessage");
  return output;
});
await step("A processes T1's commit", () => {
  const got = A.process(commitT1.commit);
  check(got.kind === "commit" && got.wire_format === "private", JSON.stringify(got));
  check(got.status.epoch === 2 && got.status.members.length === 3, "A is not at epoch 2 with three members");
});
await step("B joins from T1's Welcome", () => drv("B", "join", commitT1.welcome));
await step("A, B and T1 agree", () => expectAgreement([A, B], [T1]));
await step("application messages in every direction (A, B, T1)", async () => {
  await sendTo(A, [B, T1], "b");
  await sendTo(B, [A, T1], "b");
  await sendTo(T1, [A, B], "b");
});
const cPackage = await step("C makes a key package", () => C.keyPackage());
const commitT1Public = await step("T1 commits adding C's key package (PublicMessage)", async () => {
  const output = await T1.commit({ adds: [cPackage], publicMessage: true });
  check(decode(unhex(output.commit)).wireformat === "mls_public_message", "not a PublicMessage");
  return output;
});
await step("A and B process T1's PublicMessage commit", () => {
  for (const member of [A, B]) {
    const got = member.process(commitT1Public.commit);
    check(got.kind === "commit" && got.wire_format === "public", `${member.name}: ${JSON.stringify(got)}`);
  }
});
await step("C joins from T1's Welcome", () => drv("C", "join", commitT1Public.welcome));
await step("A, B, C and T1 agree", () => expectAgreement([A, B, C], [T1]));
await step("application messages C -> all, T1 -> all", async () => {
  await sendTo(C, [A, B, T1], "b2");
  await sendTo(T1, [A, B, C], "b2");
});

scenario("c. path-only commits from each side, removals both ways");
const t2Package = await step("T2 (ts-mls) makes a key package", () => T2.keyPackage());
await step("A commits adding T2; B, C, T1 process; T2 joins", async () => {
  const output = await ourCommit(A, [B, C, T1], [`add=${t2Package}`]);
  await T2.join(output.welcome);
  await expectAgreement([A, B, C], [T1, T2]);
});
await step("path-only commit by A, processed by B, C, T1, T2", async () => {
  await ourCommit(A, [B, C, T1, T2], []);
  await expectAgreement([A, B, C], [T1, T2]);
});
await step("path-only commit by B (not the creator), processed by A, C, T1, T2", async () => {
  await ourCommit(B, [A, C, T1, T2], []);
  await expectAgreement([A, B, C], [T1, T2]);
});
await step("path-only commit by T1 (PrivateMessage), processed by A, B, C, T2", async () => {
  const output = await T1.commit();
  for (const member of [A, B, C]) {
    const got = member.process(output.commit);
    check(got.kind === "commit" && got.path && got.proposals === 0, `${member.name}: ${JSON.stringify(got)}`);
  }
  check((await T2.process(output.commit)).kind === "handled", "T2 did not take the commit");
  await expectAgreement([A, B, C], [T1, T2]);
});
await step("messages after the path-only commits (B -> all, T2 -> all)", async () => {
  await sendTo(B, [A, C, T1, T2], "c");
  await sendTo(T2, [A, B, C, T1], "c");
});
await step("A removes T2 (a ts-mls member); B, C, T1 process; T2 sees itself removed", async () => {
  const leaf = T2.leaf;
  const output = drv("A", "commit", `remove=${leaf}`);
  for (const member of [B, C]) check(member.process(output.commit).kind === "commit", member.name);
  check((await T1.process(output.commit)).kind === "handled", "T1 did not take the commit");
  check((await T2.process(output.commit)).kind === "handled", "T2 did not take the commit");
  check(!T2.active, "T2's group is still active");
  drv("A", "merge-pending");
  await expectAgreement([A, B, C], [T1]);
});
await step("T1 removes A (our member, the creator); A's group becomes inactive", async () => {
  const output = await T1.commit({ removes: [0] });
  const got = A.process(output.commit);
  check(got.kind === "commit" && got.removed_self === true, JSON.stringify(got));
  check(got.status.active === false, "A's group is still active");
  for (const member of [B, C]) check(member.process(output.commit).kind === "commit", member.name);
  await expectAgreement([B, C], [T1]);
});
await step("A can no longer send", () => {
  let refused = false;
  try {
    A.encrypt("after removal");
  } catch (error) {
    refused = /Invalid/.test(error.message);
  }
  check(refused, "A still encrypted");
});
await step("messages among the remaining members (B, C, T1)", async () => {
  await sendTo(B, [C, T1], "c2");
  await sendTo(T1, [B, C], "c2");
});

scenario("d. out-of-order application messages within the window");
await step("T1 sends five messages; B reads the fifth first, then the others in reverse", async () => {
  const messages = [];
  for (let i = 1; i <= 5; i++) messages.push(await T1.encrypt(`d${i}`));
  for (const i of [5, 4, 3, 2, 1]) {
    const got = B.process(messages[i - 1]);
    check(got.kind === "application" && got.plaintext === hex(text(`d${i}`)), `message ${i}: ${JSON.stringify(got)}`);
  }
  // C reads them in order, untouched by B's reordering.
  for (let i = 1; i <= 5; i++) check(C.process(messages[i - 1]).plaintext === hex(text(`d${i}`)), `C message ${i}`);
});
await step("B sends five messages; T1 reads them as 3, 1, 5, 2, 4", async () => {
  const messages = [];
  for (let i = 1; i <= 5; i++) messages.push(B.encrypt(`e${i}`));
  for (const i of [3, 1, 5, 2, 4]) {
    const got = await T1.process(messages[i - 1]);
    check(got.kind === "application" && got.plaintext === hex(text(`e${i}`)), `message ${i}`);
  }
});
await step("window edge: of seven messages from T1, B reads the seventh, then the five before it; the first is refused",
  async () => {
    const messages = [];
    for (let i = 1; i <= 7; i++) messages.push(await T1.encrypt(`w${i}`));
    check(B.process(messages[6]).plaintext === hex(text("w7")), "message 7");
    // Five skipped generations are kept below the newest one taken.
    for (const i of [2, 3, 4, 5, 6]) check(B.process(messages[i - 1]).plaintext === hex(text(`w${i}`)), `message ${i}`);
    let refused = false;
    try {
      B.process(messages[0]);
    } catch (error) {
      refused = /Invalid/.test(error.message);
    }
    check(refused, "a generation beyond the out-of-order tolerance was read");
    for (let i = 1; i <= 7; i++) check(C.process(messages[i - 1]).plaintext === hex(text(`w${i}`)), `C message ${i}`);
  });
await step("a message read twice by our member is refused the second time", async () => {
  const message = await T1.encrypt("once");
  check(C.process(message).kind === "application", "first read");
  let refused = false;
  try {
    C.process(message);
  } catch (error) {
    refused = /Invalid/.test(error.message);
  }
  check(refused, "the replay was accepted");
});

scenario("e. proposals by reference, a blank leaf filled, several members in one commit");
const D = new OurMember("D");
const E = new OurMember("E");
const T3 = new TsMember("T3");
const T4 = new TsMember("T4");
await step("T1 proposes adding D (ours); B and C cache the proposal", async () => {
  const proposal = await T1.propose({ add: D.keyPackage() });
  for (const member of [B, C]) {
    const got = member.process(proposal);
    check(got.kind === "proposal" && got.type === 1 && got.sender === T1.leaf, `${member.name}: ${JSON.stringify(got)}`);
  }
});
await step("T1 commits the proposal by reference; B and C process it; D joins into the blank leaf 0", async () => {
  const output = await T1.commit();
  for (const member of [B, C]) {
    const got = member.process(output.commit);
    check(got.kind === "commit" && got.proposals === 1, `${member.name}: ${JSON.stringify(got)}`);
  }
  const joined = drv("D", "join", output.welcome);
  check(joined.own_leaf === 0, `D sits at leaf ${joined.own_leaf}`);
  await expectAgreement([B, C, D], [T1]);
});
await step("B commits adding T3, E and T4 in one commit; C, D, T1 process; T3, E, T4 join", async () => {
  const output = await ourCommit(B, [C, D, T1], [`add=${await T3.keyPackage()}`, `add=${E.keyPackage()}`,
                                                 `add=${await T4.keyPackage()}`]);
  await T3.join(output.welcome);
  drv("E", "join", output.welcome);
  await T4.join(output.welcome);
  const status = await expectAgreement([B, C, D, E], [T1, T3, T4]);
  check(status.members.length === 7, `${status.members.length} members`);
});
const G = new OurMember("G");
await step("T3 proposes removing C; T4 commits it by reference with an Add of G (ours) by value", async () => {
  const proposal = await T3.propose({ remove: 3 });
  for (const member of [B, C, D, E]) check(member.process(proposal).kind === "proposal", member.name);
  for (const member of [T1, T4]) check((await member.process(proposal)).kind === "handled", member.name);
  // The Remove makes ts-mls send a path, so G's Welcome carries a path secret.
  const output = await T4.commit({ adds: [G.keyPackage()] });
  const removed = C.process(output.commit);
  check(removed.kind === "commit" && removed.removed_self && !removed.status.active, JSON.stringify(removed));
  for (const member of [B, D, E]) {
    const got = member.process(output.commit);
    check(got.kind === "commit" && got.path && got.proposals === 2, `${member.name}: ${JSON.stringify(got)}`);
  }
  for (const member of [T1, T3]) check((await member.process(output.commit)).kind === "handled", member.name);
  drv("G", "join", output.welcome);
  await expectAgreement([B, D, E, G], [T1, T3, T4]);
});
await step("path-only commits by E (ours, far leaf) and T4 (PublicMessage), processed by all", async () => {
  await ourCommit(E, [B, D, G, T1, T3, T4], []);
  const output = await T4.commit({ publicMessage: true });
  for (const member of [B, D, E, G]) check(member.process(output.commit).kind === "commit", member.name);
  for (const member of [T1, T3]) check((await member.process(output.commit)).kind === "handled", member.name);
  await expectAgreement([B, D, E, G], [T1, T3, T4]);
});
await step("application messages from every member to every other", async () => {
  const everyone = [B, D, E, G, T1, T3, T4];
  for (const from of everyone) await sendTo(from, everyone.filter((m) => m !== from), "e");
});

scenario("f. a group created by ts-mls");
const F = new OurMember("F");
const T5 = new TsMember("T5");
await step("T5 creates a group and adds F (ours); F joins", async () => {
  await T5.keyPackage();
  T5.state = await createGroup(text("vesk-interop-ts-group"), T5.kp.publicPackage, T5.kp.privatePackage, [], impl,
                               tsConfig);
  const output = await T5.commit({ adds: [F.keyPackage()] });
  drv("F", "join", output.welcome);
  await expectAgreement([F], [T5]);
});
await step("path-only commit by F processed by T5, by T5 processed by F", async () => {
  await ourCommit(F, [T5], []);
  const output = await T5.commit();
  check(F.process(output.commit).kind === "commit", "F did not take the commit");
  await expectAgreement([F], [T5]);
});
await step("application messages F -> T5, T5 -> F", async () => {
  await sendTo(F, [T5], "f");
  await sendTo(T5, [F], "f");
});

scenario("g. extensions from the peer: leaf extensions in a key package, required_capabilities in a group");
const T6 = new TsMember("T6");
const H = new OurMember("H");
const T7 = new TsMember("T7");
await step("F adds T6, whose key package carries application_id and a private-use leaf extension", async () => {
  await T6.keyPackage({
    leafExtensions: [
      { extensionType: "application_id", extensionData: text("T6-app") },
      { extensionType: 0xff00, extensionData: text("private use") },
    ],
    capabilityExtensions: [0xff00],
  });
  const output = await ourCommit(F, [T5], [`add=${T6.packageHex}`]);
  await T6.join(output.welcome);
  await expectAgreement([F], [T5, T6]);
  await sendTo(T6, [F, T5], "g");
  await sendTo(F, [T5, T6], "g");
});
await step("T7 creates a group requiring basic credentials (required_capabilities) and adds H (ours)", async () => {
  await T7.keyPackage();
  const required = encodeRequiredCapabilities({ extensionTypes: [], proposalTypes: [], credentialTypes: ["basic"] });
  T7.state = await createGroup(text("vesk-interop-required"), T7.kp.publicPackage, T7.kp.privatePackage,
                               [{ extensionType: "required_capabilities", extensionData: required }], impl, tsConfig);
  const output = await T7.commit({ adds: [H.keyPackage()] });
  drv("H", "join", output.welcome);
  await expectAgreement([H], [T7]);
});
await step("in that group: a path-only commit by H, one by T7, messages both ways", async () => {
  await ourCommit(H, [T7], []);
  const output = await T7.commit();
  check(H.process(output.commit).kind === "commit", "H did not take the commit");
  await expectAgreement([H], [T7]);
  await sendTo(H, [T7], "g2");
  await sendTo(T7, [H], "g2");
});

scenario(`h. ${rounds} random rounds of commits and messages in a mixed group (seed ${seed})`);
// mulberry32: a small seeded generator, so that a failing sequence of
// choices can be replayed with --seed.
let randomState = seed >>> 0;
const random = () => {
  randomState = (randomState + 0x6d2b79f5) >>> 0;
  let t = randomState;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const pick = (list) => list[Math.floor(random() * list.length)];
let nextName = 0;
const newMember = () => (random() < 0.5 ? new OurMember(`R${nextName++}`) : new TsMember(`S${nextName++}`));

// The leaf of `member` as `viewer` (a live member) sees it.
function leafOf(member, viewer) {
  const roster = viewer instanceof OurMember ? viewer.status().members : viewer.members();
  const found = roster.find((entry) => entry.identity === hex(text(member.name)));
  check(found !== undefined, `${member.name} is not in ${viewer.name}'s roster`);
  return found.leaf;
}

// One commit by `committer`; every other live member (removed ones
// included) processes it; new members join from the Welcome. Returns the
// new members that could not join (ts-mls refusing a valid tree, below).
async function mixedCommit(group, committer, adds, removed, publicMessage) {
  const packages = [];
  for (const member of adds) packages.push(await member.keyPackage());
  const removedLeaves = removed.map((member) => leafOf(member, committer));
  const output =
    committer instanceof OurMember
      ? drv(committer.name, "commit", ...packages.map((kp) => `add=${kp}`), ...removedLeaves.map((l) => `remove=${l}`))
      : await committer.commit({ adds: packages, removes: removedLeaves, publicMessage });
  for (const member of group) {
    if (member === committer) continue;
    const gone = removed.includes(member);
    let got;
    try {
      got = await member.process(output.commit);
    } catch (error) {
      // ts-mls 1.6.4 fault: it tells that a commit removed it by finding its
      // own leaf blank afterwards, so when an Add of the same commit takes
      // the freed leaf it tries to decrypt the path as a member and fails.
      // RFC 9420 section 12.3 applies Removes before Adds, and an Add takes
      // the leftmost blank leaf: the freed one is the right place.
      if (member instanceof TsMember && gone && adds.length > 0 &&
          /No overlap between provided private keys and update path/.test(error.message)) {
        peerFault("a ts-mls member removed by a commit whose Add refills its leaf does not see itself removed " +
                  "(reproduced with ts-mls alone)");
        continue;
      }
      const where = member instanceof TsMember ? ` at leaf ${member.leaf}, tree ${member.describeTree()}` : "";
      throw new StepError(`${member.name}${where} could not process ${committer.name}'s commit: ${error.message}`);
    }
    if (member instanceof OurMember) {
      check(got.kind === "commit" && got.removed_self === gone, `${member.name}: ${JSON.stringify(got)}`);
    } else {
      check(got.kind === "handled" && member.active === !gone, `${member.name}: ${got.kind}, active ${member.active}`);
    }
  }
  if (committer instanceof OurMember) drv(committer.name, "merge-pending");
  // Our joiners first: their verdict on the Welcome's tree is the reference.
  const ordered = [...adds.filter((m) => m instanceof OurMember), ...adds.filter((m) => m instanceof TsMember)];
  const refused = [];
  for (const member of ordered) {
    if (member instanceof OurMember) {
      drv(member.name, "join", output.welcome);
      continue;
    }
    try {
      await member.join(output.welcome);
    } catch (error) {
      // ts-mls 1.6.4 fault: for each unmerged leaf L of a parent node P it
      // demands that every non-blank node on L's whole direct path carry
      // exactly P's list of unmerged leaves. RFC 9420 section 12.4.3.1 asks
      // only that every non-blank node between L and P list L; a path update
      // from the other side of an ancestor legitimately empties that
      // ancestor's list while P keeps [L].
      if (/non-blank intermediate node must list leaf node in its unmerged_leaves/.test(error.message)) {
        const witness = adds.some((m) => m instanceof OurMember) ? "; our joiners accepted the same Welcome" : "";
        peerFault(`ts-mls refuses a valid tree whose unmerged-leaf lists differ along a direct path${witness}`);
        refused.push(member);
        continue;
      }
      throw new StepError(`${member.name} could not join from ${committer.name}'s Welcome: ${error.message}`);
    }
  }
  return refused;
}

// Live members of the random group, and members whose leaf is in the tree
// but who have no state (ts-mls joiners that refused the tree): those can
// only be removed.
let randomGroup = [];
let ghosts = [];
await step("h: our member R creates the group", () => {
  const creator = new OurMember(`R${nextName++}`);
  drv(creator.name, "create-group", hex(text("vesk-interop-random")));
  randomGroup = [creator];
});
for (let round = 1; round <= rounds; round++) {
  const committer = pick(randomGroup);
  const others = [...randomGroup.filter((m) => m !== committer), ...ghosts];
  const roll = random();
  let adds = [];
  let removed = [];
  if (randomGroup.length < 3 || roll < 0.4) {
    adds = Array.from({ length: 1 + Math.floor(random() * 3) }, newMember);
    if (others.length > 2 && random() < 0.3) removed = [pick(others)];
  } else if (roll < 0.7 && others.length > 0) {
    removed = [pick(others)];
    if (others.length > 3 && random() < 0.3) removed = [...new Set([...removed, pick(others)])];
  }
  const publicMessage = committer instanceof TsMember && random() < 0.3;
  const what =
    [
      adds.length ? `adds ${adds.map((m) => m.name).join(", ")}` : "",
      removed.length ? `removes ${removed.map((m) => m.name).join(", ")}` : "",
    ]
      .filter(Boolean)
      .join(" and ") || "path-only";
  const form = publicMessage ? "PublicMessage" : "PrivateMessage";
  await step(`h${round}: ${committer.name} commits (${what}; ${form}); all process; a message`, async () => {
    const refused = await mixedCommit(randomGroup, committer, adds, removed, publicMessage);
    randomGroup = [...randomGroup.filter((m) => !removed.includes(m)), ...adds.filter((m) => !refused.includes(m))];
    ghosts = [...ghosts.filter((m) => !removed.includes(m)), ...refused];
    const ours = randomGroup.filter((m) => m instanceof OurMember);
    const theirs = randomGroup.filter((m) => m instanceof TsMember);
    await expectAgreement(ours, theirs);
    const sender = pick(randomGroup);
    await sendTo(sender, randomGroup.filter((m) => m !== sender), `h${round}`);
  });
}

rmSync(work, { recursive: true, force: true });
for (const [note, count] of peerFaults) console.log(`NOTE  peer fault tolerated (${count}x): ${note}`);
console.log(`\n${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
process.exit(failed === 0 && skipped === 0 ? 0 : 1);
