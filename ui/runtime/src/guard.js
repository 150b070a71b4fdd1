// WebKit hides the details of every error thrown in the composition's frame: its origin is
// opaque, so each error event there reads "Script error." and carries no error object. So each
// inline script of the composition runs inside try/catch, and what it throws is handed to the
// reporter (globalThis.__ztCaught) before going on to the browser as before.
//
// Wrapping a script in a block would scope its top-level let, const and class to that block,
// out of reach of the composition's other scripts and inline handlers. So those names are
// declared before the try and assigned inside it; function declarations, imports and the
// directive prologue move before the try as they are. A script that does not parse, or a
// module that exports, is left as it is (the browser reports it as before).
import { parse } from "acorn";

const CATCH = "catch (__ztError) { if (globalThis.__ztCaught) globalThis.__ztCaught(__ztError); throw __ztError; }";

function boundNames(pattern, out) {
  switch (pattern.type) {
    case "Identifier":
      out.push(pattern.name);
      break;
    case "ObjectPattern":
      for (const property of pattern.properties)
        boundNames(property.type === "RestElement" ? property.argument : property.value, out);
      break;
    case "ArrayPattern":
      for (const element of pattern.elements) if (element) boundNames(element, out);
      break;
    case "RestElement":
      boundNames(pattern.argument, out);
      break;
    case "AssignmentPattern":
      boundNames(pattern.left, out);
      break;
    default:
      break;
  }
}

export function guardScript(code, isModule = false) {
  let program;
  try {
    program = parse(code, { ecmaVersion: "latest", sourceType: isModule ? "module" : "script" });
  } catch {
    return code;
  }
  const text = (node) => code.slice(node.start, node.end);
  const prologue = [];
  const imports = [];
  const functions = [];
  const names = [];
  const body = [];
  for (const node of program.body) {
    switch (node.type) {
      case "ExportNamedDeclaration":
      case "ExportDefaultDeclaration":
      case "ExportAllDeclaration":
        return code;
      case "ImportDeclaration":
        imports.push(text(node));
        break;
      case "FunctionDeclaration":
        functions.push(text(node));
        break;
      case "ExpressionStatement":
        if (typeof node.directive === "string") prologue.push(text(node));
        else body.push(text(node));
        break;
      case "ClassDeclaration":
        names.push(node.id.name);
        body.push(`${node.id.name} = ${text(node)};`);
        break;
      case "VariableDeclaration": {
        if (node.kind === "var") {
          body.push(text(node));
          break;
        }
        const assignments = [];
        for (const declarator of node.declarations) {
          boundNames(declarator.id, names);
          if (declarator.init) assignments.push(`${text(declarator.id)} = (${text(declarator.init)})`);
        }
        if (assignments.length > 0) body.push(`(${assignments.join(", ")});`);
        break;
      }
      default:
        body.push(text(node));
        break;
    }
  }
  const head = [...prologue.map((p) => (p.endsWith(";") ? p : p + ";")), ...imports];
  if (names.length > 0) head.push(`let ${names.join(", ")};`);
  head.push(...functions);
  return `${head.join("\n")}\ntry {\n${body.join("\n")}\n} ${CATCH}`;
}

const INLINE_SCRIPT = /<script(?=[\s>])([^>]*)>([\s\S]*?)<\/script\s*>/gi;
const SCRIPT_TYPES = new Set(["", "text/javascript", "application/javascript", "module"]);

function attributeValue(attributes, name) {
  const match = new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, "i").exec(attributes);
  return match ? (match[1] ?? match[2] ?? match[3]) : null;
}

// Guards every inline classic or module script of an HTML text; other scripts stay as they are.
export function guardInlineScripts(html) {
  return html.replace(INLINE_SCRIPT, (whole, attributes, code) => {
    if (/(?:^|\s)src\s*=/i.test(attributes)) return whole;
    const type = (attributeValue(attributes, "type") ?? "").trim().toLowerCase();
    if (!SCRIPT_TYPES.has(type) || code.trim() === "") return whole;
    return `<script${attributes}>${guardScript(code, type === "module")}</script>`;
  });
}
