// What the tests use of Node to read source files from disk. The project is typed for the
// browser alone, so Node's own types are not loaded; Vitest runs the tests under Node, which
// gives each module its folder as import.meta.dirname.
interface ImportMeta {
  readonly dirname: string;
}

declare module "node:fs" {
  export function readFileSync(path: string, encoding: "utf8"): string;
}
