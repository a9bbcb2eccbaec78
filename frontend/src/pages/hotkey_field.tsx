import { TextInput } from "../widgets";

// Until the capture-driven recorder lands, the hotkey is edited as its text; the program checks
// it when the settings are saved and the shell shows a refusal with a link back to this page.
export function HotkeyRecorder(props: { value: string; onChange: (value: string) => void }) {
  return <TextInput mono value={props.value} onChange={props.onChange} />;
}
