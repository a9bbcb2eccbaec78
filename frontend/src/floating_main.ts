import { boot_floating } from "./floating";

boot_floating();
