// The Spanish sentence map must name only sentences the back end really sends: any drift on
// either side (a reworded error, a renamed label) fails here instead of silently staying English.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { backendSends, cppLiteralsUnder, cppStringLiterals } from "../testing/cppStrings";
import { backendStrings } from "./es";

const srcDir = fileURLToPath(new URL("../../../src", import.meta.url));
const pendingFile = fileURLToPath(new URL("./pending-backend.txt", import.meta.url));

/** Values the back end writes into its sentences at run time: the service's host and the key prefix. */
const INSERTED = ["zentrope.app", "zt_"];

function pendingSentences(): string[] {
  return readFileSync(pendingFile, "utf8")
    .split("\n")
    .filter((line) => line !== "" && !line.startsWith("#"));
}

describe("C++ string literals", () => {
  it("joins adjacent literals, decodes escapes and skips comments", () => {
    const source = String.raw`
      // "Commented out."
      auto a = "This project is already busy. "
               "Wait for it to finish or stop it.";
      /* "Also commented." */ auto b = std::string("Could not reach ") + host + ". Check your connection.";
      auto c = "Say \"hi\"\n"; char q = '"'; auto d = R"(raw "text")";`;
    expect(cppStringLiterals(source)).toEqual([
      "This project is already busy. Wait for it to finish or stop it.",
      "Could not reach ",
      ". Check your connection.",
      'Say "hi"\n',
      'raw "text"',
    ]);
  });

  it("finds sentences split around inserted values", () => {
    const literals = ["Could not reach ", ". Check your connection and try again."];
    expect(backendSends("Could not reach zentrope.app. Check your connection and try again.", literals, INSERTED)).toBe(true);
    expect(backendSends("Could not reach zentrope.app. Try later.", literals, INSERTED)).toBe(false);
    expect(backendSends("Stopped.", literals, INSERTED)).toBe(false);
  });
});

describe("Spanish back-end sentences", () => {
  const literals = cppLiteralsUnder(srcDir);
  const pending = pendingSentences();

  it("are all sentences the back end sends (or listed as pending)", () => {
    const unknown = Object.keys(backendStrings).filter(
      (sentence) => !backendSends(sentence, literals, INSERTED) && !pending.includes(sentence),
    );
    expect(unknown).toEqual([]);
  });

  it("list as pending only sentences the Spanish table holds", () => {
    expect(pending.filter((sentence) => !(sentence in backendStrings))).toEqual([]);
    // A sentence whose module has landed is checked like any other: keeping it listed would
    // let it drift unseen.
    const landed = pending.filter((sentence) => backendSends(sentence, literals, INSERTED));
    expect(landed, "in src/ now; remove from pending-backend.txt").toEqual([]);
  });
});
