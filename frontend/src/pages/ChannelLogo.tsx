import type { SpeechProvider } from "../choices";

const COLOURS: Record<SpeechProvider, string> = {
  builtin: "#1d2160",
  siliconflow: "#6d4aff",
  groq: "#f55036",
  openai: "#10a37f",
  custom: "#2a2f3a",
};

function Glyph({ id }: { id: SpeechProvider }) {
  switch (id) {
    case "builtin":
      return (
        <g fill="#9df2d9">
          <rect x="8" y="13" width="3" height="6" rx="1.5" />
          <rect x="12.7" y="10" width="3" height="12" rx="1.5" />
          <rect x="17.3" y="7" width="3" height="18" rx="1.5" />
          <rect x="22" y="10" width="3" height="12" rx="1.5" />
        </g>
      );
    case "siliconflow":
      return (
        <path
          d="M21.5 10.5c-1.2-1.4-3.1-2.2-5.3-2.2-3.2 0-5.4 1.8-5.4 4.2 0 5.4 10.6 3.2 10.6 8.3 0 2.3-2.3 4-5.5 4-2.4 0-4.5-.9-5.7-2.5"
          fill="none"
          stroke="#fff"
          strokeWidth="3"
          strokeLinecap="round"
        />
      );
    case "groq":
      return (
        <g fill="none" stroke="#fff" strokeWidth="2.6" strokeLinecap="round">
          <path d="M20.5 12.4a5 5 0 1 0 0 5.2" />
          <path d="M20.8 10.5v10.3a4.6 4.6 0 0 1-8 3.1" />
        </g>
      );
    case "openai":
      return (
        <g fill="none" stroke="#fff" strokeWidth="1.9">
          {[0, 60, 120, 180, 240, 300].map((angle) => (
            <rect key={angle} x="13.6" y="7.5" width="4.8" height="9" rx="2.4" transform={`rotate(${angle} 16 16)`} />
          ))}
        </g>
      );
    case "custom":
      return (
        <g fill="none" stroke="#c7ccd8" strokeWidth="1.8">
          <rect x="8.5" y="8.5" width="15" height="6" rx="1.5" />
          <rect x="8.5" y="17.5" width="15" height="6" rx="1.5" />
          <circle cx="12" cy="11.5" r="0.6" fill="#c7ccd8" />
          <circle cx="12" cy="20.5" r="0.6" fill="#c7ccd8" />
        </g>
      );
  }
}

export function ChannelLogo({ id }: { id: SpeechProvider }) {
  return (
    <svg className="channel-logo" width="32" height="32" viewBox="0 0 32 32" aria-hidden="true">
      <rect width="32" height="32" rx="8" fill={COLOURS[id]} />
      <Glyph id={id} />
    </svg>
  );
}
