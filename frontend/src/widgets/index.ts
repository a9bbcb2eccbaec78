import "./widgets.css";

export { Dropdown, opens_upward } from "./Dropdown";
export { Icon, type IconName } from "./Icon";
export { NumberInput, SecretInput, TextArea, TextInput, Toggle } from "./inputs";
export { Keycaps } from "./Keycaps";
export { Field, Section } from "./layout";
export { RadioButtons, type RadioButtonOption } from "./RadioButtons";
export { ErrorOutcome, Outcome, ResultLine, type OutcomeStatus, type ResultLineValue } from "./results";
export { Segmented, type Option } from "./Segmented";
