import { agentDisplayName, agentLogo } from "../format";

/** The agent's logo, drawn as a mask in the current text colour. */
export function AgentLogo(props: { agent: string; size?: number }) {
  const size = props.size ?? 16;
  const url = `url("${agentLogo(props.agent)}")`;
  return (
    <span
      role="img"
      aria-label={agentDisplayName(props.agent)}
      className="agent-logo"
      style={{ width: size, height: size, maskImage: url, WebkitMaskImage: url }}
    />
  );
}
